// The synthesizer's "music": a dense mix meant to stand in for a recording
// of a band, for the benchmarks. Five instruments play over a chord
// progression that changes key every sixteen bars: a bass, a pad of
// detuned chords, a plucked arpeggio and a plucked lead (strings by
// Karplus-Strong, each note excited by its own noise), and drums (kick,
// snare, hi-hat); a breath of noise under them all, the whole through a
// room (four comb filters and two all-pass filters), then a soft limiter
// that keeps it loud, as mastered music is. Every random choice comes from
// one generator seeded here, so the same length gives the same samples.
#include "music.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr double RATE = 22050;
constexpr double PI = 3.14159265358979323846;

struct Random {
    uint32_t state = 2027;
    uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        return state;
    }
    double Unit() { return static_cast<double>(Next() >> 8) / 16777216.0; }  // 0 <= x < 1
    double Signed() { return 2 * Unit() - 1; }
    int Below(int n) { return static_cast<int>((Next() >> 8) % static_cast<uint32_t>(n)); }
};

double Hertz(int semitones) { return 110.0 * std::pow(2.0, semitones / 12.0); }  // above A2

// A plucked string: a delay line of one period, excited by noise, each pass
// averaging two neighbours (a gentle low-pass) and losing a little.
struct String {
    std::vector<double> line;
    std::size_t at = 0;
    double loss = 0.996;
    void Pluck(Random& random, double hertz, double strength, double decay) {
        std::size_t period = static_cast<std::size_t>(RATE / hertz);
        line.assign(period < 2 ? 2 : period, 0.0);
        for (double& x : line) x = strength * random.Signed();
        at = 0;
        loss = decay;
    }
    double Next() {
        if (line.empty()) return 0;
        const std::size_t next = at + 1 == line.size() ? 0 : at + 1;
        const double out = line[at];
        line[at] = loss * 0.5 * (line[at] + line[next]);
        at = next;
        return out;
    }
};

// Schroeder's room: parallel combs, then all-passes in series.
struct Room {
    struct Delay {
        std::vector<double> line;
        std::size_t at = 0;
        explicit Delay(std::size_t n) : line(n, 0.0) {}
        double& Here() { return line[at]; }
        void Step() { at = at + 1 == line.size() ? 0 : at + 1; }
    };
    Delay combs[4] = {Delay(1557), Delay(1617), Delay(1491), Delay(1422)};
    Delay passes[2] = {Delay(225), Delay(556)};
    double damped[4] = {};
    double Next(double in) {
        double sum = 0;
        for (int c = 0; c < 4; c++) {
            const double out = combs[c].Here();
            damped[c] = 0.7 * out + 0.3 * damped[c];
            combs[c].Here() = in + 0.8 * damped[c];
            combs[c].Step();
            sum += out;
        }
        double x = sum / 4;
        for (Delay& p : passes) {
            const double held = p.Here();
            const double out = held - 0.5 * x;
            p.Here() = x + 0.5 * held;
            p.Step();
            x = out;
        }
        return x;
    }
};

}  // namespace

std::vector<int8_t> Music(std::size_t count) {
    Random random;
    // Chords in semitones above the key's root, four bars of two seconds each.
    const int progressions[][4][3] = {
        {{0, 4, 7}, {9, 12, 16}, {5, 9, 12}, {7, 11, 14}},
        {{0, 3, 7}, {8, 12, 15}, {3, 7, 10}, {10, 14, 17}},
        {{0, 4, 7}, {5, 9, 12}, {2, 5, 9}, {7, 11, 14}},
    };
    const int scale[] = {0, 2, 4, 7, 9, 12, 14, 16, 19, 21};  // pentatonic, two octaves
    const double beat = 0.5;                                  // seconds: 120 a minute
    const std::size_t sixteenth = static_cast<std::size_t>(RATE * beat / 4);
    const std::size_t bar = 16 * sixteenth;  // four beats

    String arpeggio, lead[2];
    Room room;
    int key = 0, progression = 0, leadStep = 4, leadVoice = 0;
    double bassPhase = 0, padPhase[6] = {}, kick = 0, kickPhase = 0, snare = 0, hat = 0, hatLow = 0;
    double bassNote = Hertz(0), noiseLow = 0;
    std::vector<int8_t> out(count);
    for (std::size_t i = 0; i < count; i++) {
        const std::size_t step = i / sixteenth;  // sixteenth notes since the start
        const std::size_t barNumber = i / bar;
        const int* chord = progressions[progression][barNumber % 4];
        if (i % sixteenth == 0) {
            if (i % (16 * bar) == 0 && i != 0) {  // a new key and progression
                key = (key + 5 + random.Below(3)) % 12;
                progression = random.Below(3);
                chord = progressions[progression][barNumber % 4];
            }
            const int s = static_cast<int>(step % 16);
            // Drums: kick on the beats, snare on two and four, hat on the
            // eighths with an accent now and then.
            if (s % 4 == 0) kick = 1, kickPhase = 0;
            if (s == 4 || s == 12 || (s == 14 && random.Below(4) == 0)) snare = 0.8;
            if (s % 2 == 0 || random.Below(3) == 0) hat = 0.25 + 0.2 * random.Unit();
            // Bass: the root on the eighths, now and then the fifth.
            if (s % 2 == 0) bassNote = Hertz(key + chord[0] - 12 + (random.Below(5) == 0 ? 7 : 0));
            // Arpeggio: chord tones an octave up, every sixteenth.
            arpeggio.Pluck(random, Hertz(key + chord[s % 3] + 12 * (1 + (s / 3) % 2)), 0.35, 0.994);
            // Lead: a walk over the scale, a note most eighths, two strings
            // taking turns so a note rings on under the next.
            if (s % 2 == 0 && random.Below(4) != 0) {
                leadStep += random.Below(5) - 2;
                leadStep = leadStep < 0 ? 1 : leadStep > 9 ? 8 : leadStep;
                leadVoice ^= 1;
                lead[leadVoice].Pluck(random, Hertz(key + 12 + scale[leadStep]), 0.6, 0.998);
            }
        }
        const double t = static_cast<double>(i) / RATE;
        double mix = 0;
        // Bass: a saw of five harmonics, its filter closing over each note.
        bassPhase += 2 * PI * bassNote / RATE;
        if (bassPhase > 2 * PI) bassPhase -= 2 * PI;
        const double inNote = static_cast<double>(i % (2 * sixteenth)) / RATE;
        const double bright = 0.3 + 0.7 * std::exp(-8 * inNote);
        double saw = 0;
        for (int h = 1; h <= 5; h++) saw += std::pow(bright, h - 1) * std::sin(h * bassPhase) / h;
        mix += 0.45 * saw * (1 - std::exp(-400 * inNote));
        // Pad: the chord, each tone on two oscillators a few cents apart,
        // swelling slowly with the bar.
        const double swell = 0.5 + 0.5 * std::sin(2 * PI * t / (4 * bar / RATE));
        for (int v = 0; v < 6; v++) {
            padPhase[v] += 2 * PI * Hertz(key + chord[v / 2]) * (v % 2 ? 1.004 : 0.997) / RATE;
            if (padPhase[v] > 2 * PI) padPhase[v] -= 2 * PI;
            mix += 0.05 * (0.6 + 0.4 * swell) * (std::sin(padPhase[v]) + 0.3 * std::sin(2 * padPhase[v]));
        }
        mix += arpeggio.Next() + lead[0].Next() + lead[1].Next();
        // Kick: a falling sine; snare: noise and a tone; hat: noise with its
        // low part taken out.
        kickPhase += 2 * PI * (50 + 120 * kick * kick) / RATE;
        mix += 0.9 * kick * std::sin(kickPhase);
        kick *= 0.9993;
        const double hiss = random.Signed();
        mix += snare * (0.6 * hiss + 0.3 * std::sin(2 * PI * 190 * t));
        snare *= 0.9990;
        hatLow = 0.6 * hatLow + 0.4 * hiss;
        mix += (2 * hat + 0.15) * (hiss - hatLow);  // the hat, and a ride that never stops
        hat *= 0.996;
        // The room's breath: low, pink-ish noise, and a little hiss.
        noiseLow = 0.95 * noiseLow + 0.05 * random.Signed();
        mix += 0.6 * noiseLow + 0.05 * random.Signed();
        const double wet = room.Next(mix);
        const double v = 127 * std::tanh(0.9 * (mix + wet));
        out[i] = static_cast<int8_t>(std::lround(v < -128 ? -128 : v > 127 ? 127 : v));
    }
    return out;
}
