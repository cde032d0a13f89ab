// ombrisk-synth: writes a raw signed 8-bit sample (".sam") made up here, so
// the demo and the tests need no borrowed audio.
//
//   ombrisk-synth OUTPUT [SECONDS] [tune|noise|music]
//
// "tune" (the default) is a short melody at 22050 Hz: plucked notes with a
// few harmonics, vibrato and a decaying envelope, over a quiet breath of
// noise. "noise" is white noise over the full range. "music" is a dense mix
// of several instruments with noise and a room's reverberation (music.cpp),
// for the benchmarks.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "music.h"

static uint32_t state = 12345;
static int Noise() {  // -128..127, the same on every machine
    state = state * 1664525u + 1013904223u;
    return static_cast<int>(state >> 24) - 128;
}

static const char USAGE[] =
    "usage: ombrisk-synth OUTPUT [SECONDS] [tune|noise|music]\n"
    "Writes SECONDS (6 by default, at most 3600) of a made-up sound at 22050 Hz\n"
    "into OUTPUT as raw signed 8-bit samples: a short plucked melody (tune, the\n"
    "default), white noise, or a dense mix of instruments in a room (music).\n";

int main(int argc, char** argv) {
    // No argument is an option: one that looks like one asks for this text
    // rather than naming a file.
    bool help = false, option = false;
    for (int a = 1; a < argc; a++) {
        help = help || std::strcmp(argv[a], "-h") == 0 || std::strcmp(argv[a], "--help") == 0;
        option = option || argv[a][0] == '-';
    }
    if (help) {
        std::fputs(USAGE, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc < 2 || argc > 4 || option) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    double seconds = argc > 2 ? std::atof(argv[2]) : 6.0;
    bool noise = argc > 3 && std::strcmp(argv[3], "noise") == 0;
    bool music = argc > 3 && std::strcmp(argv[3], "music") == 0;
    if (!(seconds > 0 && seconds <= 3600) || (argc > 3 && !noise && !music && std::strcmp(argv[3], "tune") != 0)) {
        std::fprintf(stderr, "ombrisk-synth: bad length or kind\n");
        return 2;
    }
    const double rate = 22050;
    const double pi = 3.14159265358979323846;
    const std::size_t count = static_cast<std::size_t>(seconds * rate);
    // A pentatonic phrase, in semitones above A3, a quarter second a note.
    const int phrase[] = {0, 3, 5, 7, 10, 7, 5, 3, 12, 10, 7, 5, 3, 0, 3, -2};
    const std::size_t perNote = static_cast<std::size_t>(rate / 4);

    std::vector<int8_t> out = music ? Music(count) : std::vector<int8_t>(count);
    for (std::size_t i = 0; i < count && !music; i++) {
        int v;
        if (noise) {
            v = Noise();
        } else {
            std::size_t note = i / perNote;
            double t = static_cast<double>(i % perNote) / rate;
            double f = 220.0 * std::pow(2.0, phrase[note % 16] / 12.0);
            double phase = 2 * pi * f * t + 0.3 * std::sin(2 * pi * 5.5 * t);
            double env = std::exp(-6.0 * t) * (1 - std::exp(-200.0 * t));
            double s = std::sin(phase) + 0.5 * std::sin(2 * phase) + 0.25 * std::sin(3 * phase);
            v = static_cast<int>(std::lround(70 * env * s + Noise() / 32.0));
        }
        out[i] = static_cast<int8_t>(v < -128 ? -128 : v > 127 ? 127 : v);
    }
    std::FILE* f = std::fopen(argv[1], "wb");
    if (f == nullptr || std::fwrite(out.data(), 1, count, f) != count || std::fclose(f) != 0) {
        std::fprintf(stderr, "ombrisk-synth: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
