// ombrisk-pack's input brought to the player's needs, and the runs a build
// script makes: --resample (frequency and length kept, the preview's rate),
// --rate against a file that states its own, --gain and --normalize on
// samples of known peak and the clipping they cause, the --min-snr gate and
// its status, --output-dir and --stdout in both tools.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "run.h"

namespace {

constexpr std::size_t kChunk = 32768;
constexpr std::size_t kRecord = 1024 + 8192;

Outcome Pack(const std::vector<std::string>& args, const fs::path& dir, const std::function<void()>& inChild = {}) {
    return Run(OMBRISK_PACK_BIN, args, dir, inChild);
}

std::string Wrong(const std::string& tool, const std::string& what) {
    const std::string operands = tool == "ombrisk-pack" ? "INPUT..." : "PACKED...";
    return tool + ": " + what + "\nusage: " + tool + " [OPTIONS] " + operands + "\nTry '" + tool +
           " --help' for more.\n";
}

void Le(std::vector<uint8_t>& f, uint32_t v, int n) {
    for (int i = 0; i < n; i++) f.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t ReadLe32(const std::vector<uint8_t>& f, std::size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--) v = v << 8 | f.at(at + static_cast<std::size_t>(i));
    return v;
}

// A 16-bit mono PCM WAV at rate.
std::vector<uint8_t> Wav16(const std::vector<int>& samples, uint32_t rate) {
    std::vector<uint8_t> f;
    const uint32_t bytes = static_cast<uint32_t>(2 * samples.size());
    for (char c : std::string("RIFF")) f.push_back(static_cast<uint8_t>(c));
    Le(f, 36 + bytes, 4);
    for (char c : std::string("WAVEfmt ")) f.push_back(static_cast<uint8_t>(c));
    Le(f, 16, 4), Le(f, 1, 2), Le(f, 1, 2), Le(f, rate, 4), Le(f, 2 * rate, 4), Le(f, 2, 2), Le(f, 16, 2);
    for (char c : std::string("data")) f.push_back(static_cast<uint8_t>(c));
    Le(f, bytes, 4);
    for (int s : samples) Le(f, static_cast<uint32_t>(s), 2);
    return f;
}

// n samples of a sine of freq Hz at rate, peak amplitude.
std::vector<int> Sine(std::size_t n, double freq, double rate, double amplitude) {
    std::vector<int> v(n);
    for (std::size_t i = 0; i < n; i++) v[i] = static_cast<int>(std::lround(amplitude * std::sin(2 * M_PI * freq * i / rate)));
    return v;
}

std::vector<uint8_t> Raw(const std::vector<int>& samples) {
    std::vector<uint8_t> b;
    for (int s : samples) b.push_back(static_cast<uint8_t>(static_cast<int8_t>(s)));
    return b;
}

// A pattern of signed samples repeated to n.
std::vector<uint8_t> Repeat(const std::vector<int>& pattern, std::size_t n) {
    std::vector<int> v;
    while (v.size() < n) v.push_back(pattern[v.size() % pattern.size()]);
    return Raw(v);
}

// Zero crossings of signed samples, each counted once however the signal
// wanders near zero: the sign changes only past +-threshold.
int Crossings(const std::vector<int8_t>& s, int threshold) {
    int crossings = 0, sign = 0;
    for (int8_t x : s) {
        const int now = x > threshold ? 1 : x < -threshold ? -1 : sign;
        if (sign != 0 && now != sign) crossings++;
        sign = now;
    }
    return crossings;
}

// A 1000 Hz sine through the resampler: the preview WAV states the new rate,
// holds round(n * RATE / rate) samples, and its zero crossings still come
// 2000 a second. n = 44137 makes 22068.5 at half the rate: halves round up.
struct ResampleCase {
    const char* what;
    bool wav;      // the input a 16-bit WAV stating its rate; else raw samples at --rate
    long from, to;
    std::size_t n;
    std::size_t length;  // by hand: round(n * to / from)
};

class Resample : public ::testing::TestWithParam<ResampleCase> {};

TEST_P(Resample, KeepsTheFrequencyAndTheLength) {
    const ResampleCase& c = GetParam();
#ifndef OMBRISK_SOXR
    GTEST_SKIP() << "built without libsoxr";
#endif
    if (c.wav) {
#ifndef OMBRISK_SNDFILE
        GTEST_SKIP() << "built without libsndfile";
#endif
    }
    Scratch s;
    const std::string in = c.wav ? "tone.wav" : "tone.sam";
    std::vector<std::string> args{in, "--resample=" + std::to_string(c.to), "--wav=p.wav", "-q"};
    if (c.wav) {
        WriteFile(s / in, Wav16(Sine(c.n, 1000, static_cast<double>(c.from), 16000), static_cast<uint32_t>(c.from)));
    } else {
        WriteFile(s / in, Raw(Sine(c.n, 1000, static_cast<double>(c.from), 64)));
        args.push_back("--rate=" + std::to_string(c.from));
    }
    const Outcome o = Pack(args, s.dir());
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    const std::vector<uint8_t> wav = ReadFile(s / "p.wav");
    ASSERT_EQ(wav.size(), 44 + c.length);
    EXPECT_EQ(ReadLe32(wav, 24), static_cast<uint32_t>(c.to)) << "the rate";
    EXPECT_EQ(ReadLe32(wav, 40), c.length) << "the data's size";
    EXPECT_EQ(ReadFile(s / "tone.vcs").size(), (c.length + kChunk - 1) / kChunk * kRecord);
    std::vector<int8_t> samples;
    for (std::size_t i = 44; i < wav.size(); i++) samples.push_back(static_cast<int8_t>(wav[i] ^ 0x80));
    const double seconds = static_cast<double>(c.length) / static_cast<double>(c.to);
    EXPECT_NEAR(Crossings(samples, 8) / 2.0 / seconds, 1000, 3) << c.what;
    // The same preview through a descriptor of the caller's, /dev/fd/3,
    // which is never rewound: its header holds the resampled length from the
    // start.
    for (std::string& a : args)
        if (a == "--wav=p.wav") a = "--wav=/dev/fd/3";
    args.insert(args.end(), {"-o", "fd.vcs"});
    const fs::path fd3 = s / "fd.wav";
    const Outcome d = Pack(args, s.dir(), [fd3] { dup2(open(fd3.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 3); });
    EXPECT_EQ(d.status, 0) << c.what << ": " << d.err;
    EXPECT_TRUE(ReadFile(fd3) == wav) << c.what << ": " << fs::file_size(fd3) << " bytes through /dev/fd/3";
}

INSTANTIATE_TEST_SUITE_P(
    Rates, Resample,
    ::testing::Values(ResampleCase{"44.1 kHz WAV to 22050 Hz", true, 44100, 22050, 44137, 22069},
                      ResampleCase{"44.1 kHz WAV to 8000 Hz", true, 44100, 8000, 44137, 8007},
                      ResampleCase{"raw at --rate=44100 to 8000 Hz", false, 44100, 8000, 44137, 8007},
                      ResampleCase{"raw at 8000 Hz up to 44100, past one chunk", false, 8000, 44100, 8003, 44117}),
    [](const ::testing::TestParamInfo<ResampleCase>& i) { return Identifier(i.param.what); });

// A sound already at the rate asked for is packed as it is; and a resampled
// one comes out the same from a pipe as from a file, in every run, and
// beside others packed at once.
TEST(ResampleRuns, SameRateChangesNothingAndEveryRunAgrees) {
#ifndef OMBRISK_SOXR
    GTEST_SKIP() << "built without libsoxr";
#endif
    Scratch s;
    WriteFile(s / "tone.sam", Raw(Sine(20000, 440, 22050, 90)));
    ASSERT_EQ(Pack({"tone.sam", "-o", "plain.vcs"}, s.dir()).status, 0);
    ASSERT_EQ(Pack({"tone.sam", "-o", "same.vcs", "--resample=22050"}, s.dir()).status, 0);
    EXPECT_TRUE(ReadFile(s / "plain.vcs") == ReadFile(s / "same.vcs"));
    ASSERT_EQ(Pack({"tone.sam", "-o", "a.vcs", "--resample=16000"}, s.dir()).status, 0);
    ASSERT_EQ(Pack({"-", "-o", "b.vcs", "--resample=16000"}, s.dir(), FromPipe(ReadFile(s / "tone.sam"))).status, 0);
    ASSERT_EQ(Pack({"tone.sam", "-o", "c.vcs", "--resample=16000"}, s.dir()).status, 0);
    EXPECT_TRUE(ReadFile(s / "a.vcs") == ReadFile(s / "b.vcs"));
    EXPECT_TRUE(ReadFile(s / "a.vcs") == ReadFile(s / "c.vcs"));
    EXPECT_FALSE(ReadFile(s / "a.vcs") == ReadFile(s / "plain.vcs"));
    // Files resampled at once on threads, each with a resampler of its own.
    fs::create_directory(s / "jobs");
    fs::copy_file(s / "tone.sam", s / "again.sam");
    WriteFile(s / "other.sam", Raw(Sine(70000, 3000, 22050, 50)));
    ASSERT_EQ(Pack({"-j3", "--resample=16000", "--output-dir=jobs", "tone.sam", "other.sam", "again.sam"}, s.dir()).status, 0);
    EXPECT_TRUE(ReadFile(s / "jobs/tone.vcs") == ReadFile(s / "a.vcs"));
    EXPECT_TRUE(ReadFile(s / "jobs/again.vcs") == ReadFile(s / "a.vcs"));
}

// A sound that resampling leaves no sample of is said to be so, not empty:
// round(n * 1000 / 48000) is 0 for 1 sample, 1 for 24.
TEST(ResampleRuns, NothingLeftIsNotCalledEmpty) {
#ifndef OMBRISK_SOXR
    GTEST_SKIP() << "built without libsoxr";
#endif
    const struct {
        std::size_t n;
        int status;
        std::string err;
    } cases[] = {
        {0, 1, "ombrisk-pack: in.wav: empty: no samples to pack\n"},
        {1, 1, "ombrisk-pack: in.wav: resampling to 1000 Hz left no samples to pack\n"},
        {24, 0, ""},
    };
    for (const auto& c : cases) {
        Scratch s;
        WriteFile(s / "in.wav", Wav16(Sine(c.n, 440, 48000, 9000), 48000));
        const Outcome o = Pack({"in.wav", "--resample=1000"}, s.dir());
        EXPECT_EQ(o.status, c.status) << c.n << " samples";
        EXPECT_EQ(o.err, c.err) << c.n << " samples";
        EXPECT_EQ(fs::exists(s / "in.vcs"), c.status == 0) << c.n << " samples";
    }
}

// Without libsoxr the option is refused, naming the package.
TEST(ResampleRuns, RefusedWithoutLibsoxr) {
#ifdef OMBRISK_SOXR
    GTEST_SKIP() << "built with libsoxr";
#endif
    Scratch s;
    WriteFile(s / "tone.sam", Raw(Sine(1000, 440, 22050, 90)));
    const Outcome o = Pack({"tone.sam", "--resample=8000"}, s.dir());
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, Wrong("ombrisk-pack",
                           "--resample needs libsoxr, and this build has none (install libsoxr-dev and build again)"));
    EXPECT_EQ(Listing(s.dir()).size(), 1u);
}

// --rate names raw samples' rate; an audio file states its own, and --rate
// beside it is a wrong command line, found before anything is written. On
// standard input it is found only at that file's turn, maybe after others
// were written: that file fails (status 1), the others are packed, and a
// status 2 still means nothing was written.
TEST(RateStated, IsWrongBeforeAnyWorkOrFailsItsFileOnStandardInput) {
#ifndef OMBRISK_SNDFILE
    GTEST_SKIP() << "built without libsndfile";
#endif
    const std::string stated = "the file states its rate; use --resample to change it";
    const struct {
        std::vector<std::string> args;
        bool piped;  // song.wav on standard input
        int status;
        std::string err;
        std::vector<std::string> written;  // the files the run adds
    } cases[] = {
        {{"song.wav", "--rate=8000"}, false, 2, Wrong("ombrisk-pack", "song.wav: " + stated), {}},
        {{"first.sam", "song.wav", "--rate=8000"}, false, 2, Wrong("ombrisk-pack", "song.wav: " + stated), {}},
        {{"-", "-o", "x.vcs", "--rate=8000"}, true, 1, "ombrisk-pack: -: " + stated + "\n", {}},
        {{"-q", "first.sam", "-", "--rate=8000"}, true, 1, "ombrisk-pack: -: " + stated + "\n", {"first.vcs"}},
        {{"-q", "-j", "2", "-", "first.sam", "--rate=8000"}, true, 1, "ombrisk-pack: -: " + stated + "\n", {"first.vcs"}},
        {{"first.sam", "--rate=8000"}, false, 0, "", {"first.vcs"}},
        {{"song.wav", "--raw", "--rate=8000"}, false, 0, "", {"song.vcs"}},
    };
    for (const auto& c : cases) {
        Scratch s;
        const std::vector<uint8_t> wav = Wav16(Sine(3000, 440, 11025, 9000), 11025);
        WriteFile(s / "song.wav", wav);
        WriteFile(s / "first.sam", Raw(Sine(3000, 440, 11025, 60)));
        auto want = Listing(s.dir());
        std::vector<std::string> args = c.args;
        if (c.status == 0) args.push_back("-q");
        const Outcome o = Pack(args, s.dir(), c.piped ? FromPipe(wav) : std::function<void()>{});
        EXPECT_EQ(o.status, c.status) << c.args[0];
        EXPECT_EQ(o.err, c.err) << c.args[0];
        EXPECT_EQ(o.out, "") << c.args[0];
        for (const std::string& name : c.written) want[name] = static_cast<std::intmax_t>(fs::file_size(s / name));
        EXPECT_EQ(Listing(s.dir()), want) << c.args[0];
    }
}

// A gain or the normalizing one on samples of known peak, on a pattern the
// codebook reproduces exactly: the decoding is the 8-bit input itself, each
// sample the nearest to value * gain (halves upward), clipped and counted.
TEST(Level, GainAndNormalizeOnAKnownPeak) {
    const std::size_t n = 8192;
    const struct {
        const char* what;
        std::vector<std::string> options;
        std::vector<int> pattern, want;
        std::string err;
    } cases[] = {
        // 10^(6/20) = 1.99526: 64 -> 127.7 rounds to 128, past 127.
        {"+6 dB", {"--gain=6"}, {64, -32, 16, 0}, {127, -64, 32, 0}, "ombrisk-pack: in.sam: 2048 samples clipped\n"},
        {"+6 dB, quiet", {"--gain=+6", "-q"}, {64, -32, 16, 0}, {127, -64, 32, 0}, ""},
        {"-6 dB", {"--gain=-6.0"}, {64, -32, 16, 0}, {32, -16, 8, 0}, ""},
        {"0 dB", {"--gain=0"}, {64, -32, 16, 0}, {64, -32, 16, 0}, ""},
        // Times 127 / 64: -63.5 rounds up to -63.
        {"normalize, positive peak", {"--normalize"}, {64, -32, 16, 0}, {127, -63, 32, 0}, ""},
        // The negative peak limits first: times 2, -64 to -128.
        {"normalize, negative peak", {"--normalize"}, {-64, 32, 16, 0}, {-128, 64, 32, 0}, ""},
        {"normalize, silence", {"--normalize"}, {0}, {0}, ""},
    };
    // The same values as raw samples and as a 16-bit WAV (each times 256),
    // which takes the other route of the reader: libsndfile's, or the tools'
    // own WAV reader where it is absent.
    for (const char* in : {"in.sam", "in.wav"})
        for (const auto& c : cases) {
            Scratch s;
            const std::vector<int> samples = [&] {
                std::vector<int> v;
                for (std::size_t i = 0; i < n; i++) v.push_back(c.pattern[i % c.pattern.size()] * 256);
                return v;
            }();
            WriteFile(s / "in.sam", Repeat(c.pattern, n));
            WriteFile(s / "in.wav", Wav16(samples, 22050));
            std::vector<std::string> args{in, "-c", "--sap=out.sap"};
            args.insert(args.end(), c.options.begin(), c.options.end());
            const Outcome o = Pack(args, s.dir());
            const std::string what = std::string(c.what) + ", " + in;
            std::string err = c.err;
            if (const std::size_t at = err.find("in.sam"); at != std::string::npos) err.replace(at, 6, in);
            EXPECT_EQ(o.status, 0) << what;
            EXPECT_EQ(o.out, "SNR: inf dB (no error), largest error: 0\n") << what;
            EXPECT_EQ(o.err, err) << what;
            EXPECT_TRUE(ReadFile(s / "out.sap") == Repeat(c.want, n)) << what;
        }
}

// Without any option, the rounding of a 16-bit sound clips too: 32767 is
// 127.996 at 8 bits, past 127, and the line says how many.
TEST(Level, ClippingOfThePlainRoundingIsCounted) {
    Scratch s;
    std::vector<int> v;
    for (int i = 0; i < 1000; i++) v.insert(v.end(), {32767, -32768, 16384, 0});
    WriteFile(s / "loud.wav", Wav16(v, 22050));
    const Outcome o = Pack({"loud.wav", "--sap=out.sap"}, s.dir());
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "ombrisk-pack: loud.wav: 1000 samples clipped\n");
}

// Floats past any full scale, infinities too, clip through the resampler
// as they do without it: no sample turns to silence on the way.
TEST(Level, InfiniteFloatsResampledClip) {
#if !defined(OMBRISK_SNDFILE) || !defined(OMBRISK_SOXR)
    GTEST_SKIP() << "built without libsndfile or libsoxr";
#endif
    Scratch s;
    std::vector<uint8_t> f;
    const uint32_t frames = 4000;
    for (char c : std::string("RIFF")) f.push_back(static_cast<uint8_t>(c));
    Le(f, 36 + 4 * frames, 4);
    for (char c : std::string("WAVEfmt ")) f.push_back(static_cast<uint8_t>(c));
    Le(f, 16, 4), Le(f, 3, 2), Le(f, 1, 2), Le(f, 22050, 4), Le(f, 4 * 22050, 4), Le(f, 4, 2), Le(f, 32, 2);
    for (char c : std::string("data")) f.push_back(static_cast<uint8_t>(c));
    Le(f, 4 * frames, 4);
    for (uint32_t i = 0; i < frames; i++) Le(f, i % 2 ? 0x7f800000u : 0x7e967699u, 4);  // +infinity, 1e38
    WriteFile(s / "loud.wav", f);
    const Outcome o = Pack({"loud.wav", "--resample=11025", "--sap=out.sap", "-q"}, s.dir());
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(ReadFile(s / "out.sap") == std::vector<uint8_t>(2000, 127));
}

// A 32-bit float mono WAV at rate, of the bit patterns given.
std::vector<uint8_t> FloatWav(const std::vector<uint32_t>& bits, uint32_t rate) {
    std::vector<uint8_t> f;
    const uint32_t bytes = static_cast<uint32_t>(4 * bits.size());
    for (char c : std::string("RIFF")) f.push_back(static_cast<uint8_t>(c));
    Le(f, 36 + bytes, 4);
    for (char c : std::string("WAVEfmt ")) f.push_back(static_cast<uint8_t>(c));
    Le(f, 16, 4), Le(f, 3, 2), Le(f, 1, 2), Le(f, rate, 4), Le(f, 4 * rate, 4), Le(f, 4, 2), Le(f, 32, 2);
    for (char c : std::string("data")) f.push_back(static_cast<uint8_t>(c));
    Le(f, bytes, 4);
    for (uint32_t b : bits) Le(f, b, 4);
    return f;
}

uint32_t Bits(float x) {
    uint32_t b;
    std::memcpy(&b, &x, 4);
    return b;
}

// --normalize over a sound with values that are no sound: an infinity of
// either sign or a float past any scale leaves the peak to the rest, and
// clips (each counted); a NaN is silence. Peak 0.5: the gain is 127 / 64,
// so 0.5 -> 127, -0.25 -> -63.5 -> -63 (halves upward), 0.125 -> 31.75 -> 32.
TEST(Level, NormalizeLeavesValuesPastAnyScaleOutOfThePeak) {
    const uint32_t inf = 0x7f800000u, minusInf = 0xff800000u, nan = 0x7fc00000u;
    const uint32_t huge = Bits(1e30f);
    std::vector<uint32_t> bits;
    std::vector<int> want;
    for (int i = 0; i < 2000; i++) {
        bits.insert(bits.end(), {Bits(0.5f), Bits(-0.25f), Bits(0.125f), 0});
        want.insert(want.end(), {127, -63, 32, 0});
    }
    const struct {
        std::size_t at;
        uint32_t bits;
        int want;
    } odd[] = {{101, inf, 127}, {2002, minusInf, -128}, {4003, huge, 127}, {6000, nan, 0}};
    for (const auto& o : odd) bits[o.at] = o.bits, want[o.at] = o.want;
    Scratch s;
    WriteFile(s / "in.wav", FloatWav(bits, 22050));
    std::vector<uint8_t> samples;
    for (int x : want) samples.push_back(static_cast<uint8_t>(static_cast<int8_t>(x)));
    WriteFile(s / "want.sam", samples);
    ASSERT_EQ(Pack({"want.sam", "-q"}, s.dir()).status, 0);
    const Outcome o = Pack({"in.wav", "--normalize"}, s.dir());
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "ombrisk-pack: in.wav: 3 samples clipped\n");
    EXPECT_TRUE(ReadFile(s / "in.vcs") == ReadFile(s / "want.vcs"));
}

// The same through the resampler: the peak is the sound's own (a 1000 Hz
// sine of amplitude 0.25), so the preview reaches full scale away from the
// infinity, which clips (with the neighbours the resampler spreads it to).
TEST(Level, NormalizeResampledLeavesAnInfinityOutOfThePeak) {
#ifndef OMBRISK_SOXR
    GTEST_SKIP() << "built without libsoxr";
#endif
    std::vector<uint32_t> bits;
    for (int i = 0; i < 8000; i++) bits.push_back(Bits(static_cast<float>(0.25 * std::sin(2 * M_PI * 1000 * i / 22050.0))));
    bits[4000] = 0x7f800000u;
    Scratch s;
    WriteFile(s / "in.wav", FloatWav(bits, 22050));
    const Outcome o = Pack({"in.wav", "--normalize", "--resample=11025", "--sap=out.sap"}, s.dir());
    EXPECT_EQ(o.status, 0) << o.err;
    unsigned long clipped = 0;
    ASSERT_EQ(std::sscanf(o.err.c_str(), "ombrisk-pack: in.wav: %lu samples clipped\n", &clipped), 1) << o.err;
    EXPECT_GE(clipped, 1u);
    EXPECT_LT(clipped, 400u) << "a burst around the infinity (224 here), not the whole sound";
    const std::vector<uint8_t> sap = ReadFile(s / "out.sap");
    ASSERT_EQ(sap.size(), 4000u);
    int low = 0, high = 0;
    for (std::size_t i = 0; i < 1500; i++) {  // far from the infinity
        low = std::min(low, static_cast<int>(static_cast<int8_t>(sap[i])));
        high = std::max(high, static_cast<int>(static_cast<int8_t>(sap[i])));
    }
    EXPECT_GE(high, 120);
    EXPECT_LE(low, -120);
}

// A pseudo-random sound: the codebook cannot hold it, so its SNR is finite.
std::vector<uint8_t> Noise(std::size_t n) {
    std::vector<int> v(n);
    uint32_t r = 12345;
    for (int& x : v) {
        r = r * 1103515245u + 12345u;
        x = static_cast<int>((r >> 16) % 201) - 100;
    }
    return Raw(v);
}

// The tool's peak memory in KiB, for a run that exits 0 (else -1).
long PeakKiB(const std::vector<std::string>& args, const fs::path& dir) {
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0), dup2(null, 1), dup2(null, 2);
        std::vector<char*> argv{const_cast<char*>(OMBRISK_PACK_BIN)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(OMBRISK_PACK_BIN, argv.data());
        _exit(127);
    }
    int ws = 0;
    rusage use{};
    if (wait4(pid, &ws, 0, &use) != pid || !WIFEXITED(ws) || WEXITSTATUS(ws) != 0) return -1;
    return use.ru_maxrss;
}

// Resampling streams: an input twenty times as long costs no more memory.
TEST(ResampleRuns, MemoryStaysFlat) {
#ifndef OMBRISK_SOXR
    GTEST_SKIP() << "built without libsoxr";
#endif
    Scratch s;
    WriteFile(s / "short.sam", Noise(150000));
    WriteFile(s / "long.sam", Noise(3000000));
    const std::vector<std::string> options{"--rate=44100", "--resample=16000", "--effort=1"};
    std::vector<std::string> a{"short.sam"}, b{"long.sam"};
    a.insert(a.end(), options.begin(), options.end());
    b.insert(b.end(), options.begin(), options.end());
    const long small = PeakKiB(a, s.dir()), large = PeakKiB(b, s.dir());
    ASSERT_GT(small, 0);
    EXPECT_LT(large, small + 2048) << small << " KiB for the short input, " << large << " for the long one";
}

double MeasuredSnr(const fs::path& dir, const std::string& in) {
    const Outcome o = Pack({in, "-c", "-o", "measured.vcs"}, dir);
    double snr = 0;
    EXPECT_EQ(std::sscanf(o.out.c_str(), "SNR: %lf dB", &snr), 1) << o.out;
    fs::remove(dir / "measured.vcs");
    return snr;
}

// On either side of the file's SNR: packed and the run fine, or nothing
// written, the line saying why, and status 3.
TEST(MinSnr, EitherSideOfTheFilesSnr) {
    Scratch s;
    WriteFile(s / "noise.sam", Noise(20000));
    const double snr = MeasuredSnr(s.dir(), "noise.sam");
    ASSERT_GT(snr, 2);
    const int below = static_cast<int>(std::floor(snr)) - 1, above = static_cast<int>(std::ceil(snr)) + 1;

    Outcome o = Pack({"noise.sam", "--sap=noise.sap", "--min-snr=" + std::to_string(below)}, s.dir());
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(fs::exists(s / "noise.vcs"));
    EXPECT_TRUE(fs::exists(s / "noise.sap"));
    fs::remove(s / "noise.vcs"), fs::remove(s / "noise.sap");

    const auto before = Listing(s.dir());
    o = Pack({"noise.sam", "--sap=noise.sap", "-c", "--min-snr=" + std::to_string(above)}, s.dir());
    EXPECT_EQ(o.status, 3);
    char line[160];
    std::snprintf(line, sizeof line, "ombrisk-pack: noise.sam: SNR %.2f dB, below --min-snr=%d: not written\n", snr, above);
    EXPECT_EQ(o.err, line);
    EXPECT_EQ(o.out.rfind("SNR: ", 0), 0u) << "the measurement asked for is still printed";
    EXPECT_EQ(Listing(s.dir()), before);
}

// The file's SNR as the tool measures it, exactly: the sums over the input
// of its squares and of the preview's errors' squares, in integers.
double ExactSnr(const std::vector<uint8_t>& input, const std::vector<uint8_t>& decoded) {
    uint64_t signal = 0, noise = 0;
    for (std::size_t i = 0; i < input.size(); i++) {
        const int x = static_cast<int8_t>(input[i]), e = x - static_cast<int8_t>(decoded.at(i));
        signal += static_cast<uint64_t>(x * x);
        noise += static_cast<uint64_t>(e * e);
    }
    return 10 * std::log10(static_cast<double>(signal) / static_cast<double>(noise));
}

// The gate's line shows the SNR below the gate, even where two decimals
// would round it up to the gate or past it (the SNR with more digits, the
// gate as given); an SNR equal to the gate passes it.
TEST(MinSnr, TheLineShowsTheOrderAndAnEqualSnrPasses) {
    Scratch s;
    // A noise whose SNR two decimals round up: only there can a line mislead.
    double snr = 0;
    std::size_t n = 20000;
    for (; n < 40000; n += 1000) {
        WriteFile(s / "noise.sam", Noise(n));
        ASSERT_EQ(Pack({"noise.sam", "-f", "--sap=noise.sap"}, s.dir()).status, 0);
        snr = ExactSnr(ReadFile(s / "noise.sam"), ReadFile(s / "noise.sap"));
        char two[32];
        std::snprintf(two, sizeof two, "%.2f", snr);
        if (std::strtod(two, nullptr) > snr) break;
    }
    ASSERT_LT(n, 40000u) << "no noise here has an SNR that two decimals round up";
    fs::remove(s / "noise.vcs"), fs::remove(s / "noise.sap");

    char exact[40], next[40], rounded[40], issue[40];
    std::snprintf(exact, sizeof exact, "%.17g", snr);
    std::snprintf(next, sizeof next, "%.17g", std::nextafter(snr, 100.0));
    std::snprintf(rounded, sizeof rounded, "%.2f", snr);
    std::snprintf(issue, sizeof issue, "%.4f", std::ceil(snr * 1e4) / 1e4);  // like --min-snr=26.7682
    ASSERT_EQ(std::strtod(exact, nullptr), snr);
    Outcome o = Pack({"noise.sam", "--min-snr=" + std::string(exact)}, s.dir());
    EXPECT_EQ(o.status, 0) << exact << ": " << o.err;
    EXPECT_TRUE(fs::exists(s / "noise.vcs")) << exact;
    fs::remove(s / "noise.vcs");

    for (const char* gate : {next, rounded, issue}) {
        o = Pack({"noise.sam", "--min-snr=" + std::string(gate)}, s.dir());
        EXPECT_EQ(o.status, 3) << gate << ": " << o.err;
        char shownSnr[40] = "", shownGate[40] = "";
        ASSERT_EQ(std::sscanf(o.err.c_str(), "ombrisk-pack: noise.sam: SNR %39s dB, below --min-snr=%39[^:]: not written",
                              shownSnr, shownGate),
                  2)
            << o.err;
        EXPECT_EQ(std::string(shownGate), gate) << "the gate as given";
        EXPECT_LT(std::strtod(shownSnr, nullptr), std::strtod(gate, nullptr)) << o.err;
        EXPECT_NEAR(std::strtod(shownSnr, nullptr), snr, 0.005) << o.err;
        EXPECT_FALSE(fs::exists(s / "noise.vcs")) << gate;
    }
}

// Among other files, the status is the worst: a failed file (1) over one
// below the gate (3) over one packed (0), on one thread or several; the
// files that pass are packed all the same.
TEST(MinSnr, TheWorstFileGivesTheStatus) {
    const struct {
        std::vector<std::string> inputs;
        int status;
    } cases[] = {
        {{"exact.sam"}, 0},
        {{"exact.sam", "noise.sam"}, 3},
        {{"noise.sam", "exact.sam"}, 3},
        {{"noise.sam", "missing.sam", "exact.sam"}, 1},
        {{"missing.sam", "noise.sam"}, 1},
    };
    for (const char* jobs : {"-j1", "-j3"}) {
        for (const auto& c : cases) {
            Scratch s;
            WriteFile(s / "noise.sam", Noise(20000));
            WriteFile(s / "exact.sam", Repeat({64, -32, 16, 0}, 20000));
            std::vector<std::string> args = c.inputs;
            args.insert(args.end(), {jobs, "--min-snr=60"});
            const Outcome o = Pack(args, s.dir());
            const std::string what = std::string(jobs) + " " + c.inputs[0] + "...";
            EXPECT_EQ(o.status, c.status) << what << ": " << o.err;
            for (const std::string& in : c.inputs) {
                const std::string packed = in.substr(0, in.size() - 4) + ".vcs";
                EXPECT_EQ(fs::exists(s / packed), in == "exact.sam") << what << ": " << packed;
            }
        }
    }
}

// What is written as it goes cannot be held back: standard output is
// refused on the command line, a device when it is opened.
TEST(MinSnr, OutputsThatCannotBeHeldBack) {
    Scratch s;
    WriteFile(s / "exact.sam", Repeat({64, -32, 16, 0}, 2000));
    Outcome o = Pack({"exact.sam", "--stdout", "--min-snr=10"}, s.dir());
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, Wrong("ombrisk-pack", "--min-snr cannot hold back standard output: name the output with -o or "
                                           "--output-dir"));
    o = Pack({"exact.sam", "-o", "/dev/null", "--min-snr=10"}, s.dir());
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "ombrisk-pack: /dev/null: is written as it goes: --min-snr cannot hold it back\n");
}

// Command lines the new options refuse, in both tools.
TEST(Conditioning, WrongCommandLines) {
    const struct {
        const char* tool;
        std::vector<std::string> args;
        std::string what;
    } cases[] = {
        {"ombrisk-pack", {"a.sam", "--output-dir=none"}, "--output-dir none: no such directory"},
        {"ombrisk-pack", {"a.sam", "--output-dir=a.sam"}, "--output-dir a.sam: not a directory"},
        {"ombrisk-pack", {"a.sam", "--output-dir=out", "-o", "x.vcs"}, "-o or --output-dir, not both"},
        {"ombrisk-pack", {"a.sam", "--output-dir=out", "--stdout"}, "--stdout or --output-dir, not both"},
        {"ombrisk-pack", {"a.sam", "--stdout", "-o", "-"}, "-o or --stdout, not both"},
        {"ombrisk-pack", {"a.sam", "b.sam", "--stdout"}, "--stdout takes one input only"},
        {"ombrisk-pack", {"a.sam", "--stdout=x"}, "option '--stdout' doesn't allow an argument"},
        {"ombrisk-pack", {"-", "--normalize"}, "--normalize reads each input twice: standard input cannot be"},
        {"ombrisk-pack", {"a.sam", "--normalize", "--gain=0"}, "--gain or --normalize, not both"},
        {"ombrisk-pack", {"-", "--min-snr=3"}, "--min-snr cannot hold back standard output: name the output with -o or --output-dir"},
        {"ombrisk-pack", {"a.sam", "--resample=999"}, "resample must be a whole number from 1000 to 192000: 999"},
        {"ombrisk-pack", {"a.sam", "--resample=192001"}, "resample must be a whole number from 1000 to 192000: 192001"},
        {"ombrisk-pack", {"a.sam", "--gain=6dB"}, "gain must be a number of decibels from -100 to 100: 6dB"},
        {"ombrisk-pack", {"a.sam", "--gain=1e1"}, "gain must be a number of decibels from -100 to 100: 1e1"},
        {"ombrisk-pack", {"a.sam", "--gain=inf"}, "gain must be a number of decibels from -100 to 100: inf"},
        {"ombrisk-pack", {"a.sam", "--gain=-100.5"}, "gain must be a number of decibels from -100 to 100: -100.5"},
        {"ombrisk-pack", {"a.sam", "--gain=."}, "gain must be a number of decibels from -100 to 100: ."},
        {"ombrisk-pack", {"a.sam", "--min-snr="}, "min-snr must be a number of decibels from -100 to 100: "},
        {"ombrisk-unpack", {"a.vcs", "--output-dir=none"}, "--output-dir none: no such directory"},
        {"ombrisk-unpack", {"a.vcs", "--output-dir=out", "-o", "x.sap"}, "-o or --output-dir, not both"},
        {"ombrisk-unpack", {"a.vcs", "--stdout", "-o", "x.sap"}, "-o or --stdout, not both"},
        {"ombrisk-unpack", {"a.vcs", "b.vcs", "--stdout"}, "--stdout takes one packed file only"},
    };
    for (const auto& c : cases) {
        Scratch s;
        WriteFile(s / "a.sam", Repeat({1, 2, 3}, 100));
        WriteFile(s / "a.vcs", std::vector<uint8_t>(kRecord, 1));
        fs::create_directory(s / "out");
        const auto before = Listing(s.dir());
        const std::string tool = c.tool;
        const Outcome o = ::Run(tool == "ombrisk-pack" ? OMBRISK_PACK_BIN : OMBRISK_UNPACK_BIN, c.args, s.dir());
        EXPECT_EQ(o.status, 2) << c.what;
        EXPECT_EQ(o.err, Wrong(tool, c.what));
        EXPECT_EQ(Listing(s.dir()), before) << c.what;
        EXPECT_TRUE(fs::is_empty(s / "out")) << c.what;
    }
}

// Every output into the folder under its default name; two inputs of one
// name: the first is packed there, the second fails naming it, the third
// is packed; nothing lands beside the inputs.
TEST(OutputDir, DefaultNamesInTheFolderAndACollision) {
    Scratch s;
    fs::create_directories(s / "a");
    fs::create_directories(s / "b");
    fs::create_directories(s / "out");
    WriteFile(s / "a/song.sam", Repeat({64, -32, 16, 0}, 3000));
    WriteFile(s / "b/song.sam", Repeat({5, 6, 7}, 3000));
    WriteFile(s / "c.sam", Repeat({9, -9}, 3000));
    Outcome o = Pack({"--output-dir=out/", "a/song.sam", "b/song.sam", "c.sam", "--layout=interleaved"}, s.dir());
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "ombrisk-pack: out/song.vce: is also the output of a/song.sam\n");
    EXPECT_EQ(Listing(s / "out"), (std::map<std::string, std::intmax_t>{{"song.vce", kRecord}, {"c.vce", kRecord}}));
    EXPECT_EQ(Listing(s / "a").size(), 1u);
    EXPECT_EQ(Listing(s / "b").size(), 1u);
    ASSERT_EQ(Pack({"a/song.sam", "-o", "alone.vce"}, s.dir()).status, 0);
    EXPECT_TRUE(ReadFile(s / "out/song.vce") == ReadFile(s / "alone.vce"));

    // The decoder the same way, each name's extension replaced.
    fs::create_directories(s / "decoded");
    o = Unpack({"--output-dir", "decoded", "out/song.vce", "out/c.vce", "-w", "8000", "-q"}, s.dir());
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(Listing(s / "decoded"),
              (std::map<std::string, std::intmax_t>{{"song.wav", 44 + kChunk}, {"c.wav", 44 + kChunk}}));
}

// --stdout is -o -, byte for byte, in both tools.
TEST(Stdout, IsTheSameAsDashO) {
    Scratch s;
    WriteFile(s / "song.sam", Repeat({64, -32, 16, 0, 3}, 5000));
    const Outcome dash = Pack({"song.sam", "-o", "-", "-q"}, s.dir());
    const Outcome stdout = Pack({"song.sam", "--stdout", "-q"}, s.dir());
    EXPECT_EQ(stdout.status, 0);
    EXPECT_EQ(dash.out.size(), kRecord);
    EXPECT_EQ(stdout.out, dash.out);
    EXPECT_EQ(Listing(s.dir()).size(), 1u);
    WriteFile(s / "song.vcs", std::vector<uint8_t>(dash.out.begin(), dash.out.end()));
    const Outcome unpackDash = Unpack({"song.vcs", "-o", "-", "-q"}, s.dir());
    const Outcome unpackStdout = Unpack({"song.vcs", "--stdout", "-q"}, s.dir());
    EXPECT_EQ(unpackStdout.status, 0);
    EXPECT_EQ(unpackDash.out.size(), kChunk);
    EXPECT_EQ(unpackStdout.out, unpackDash.out);
    EXPECT_EQ(Listing(s.dir()).size(), 2u);
}

// The usage texts say what -c means beside --stdout, and every status.
TEST(Stdout, UsageTextsSayWhatDashCMeans) {
    Scratch s;
    const Outcome pack = Pack({"--help"}, s.dir());
    EXPECT_NE(pack.out.find("--stdout               the same as -o - (-c means compare here)\n"), std::string::npos);
    EXPECT_NE(pack.out.find("2 a wrong command line, 3 a file's SNR below --min-snr"), std::string::npos) << pack.out;
    const Outcome unpack = Unpack({"--help"}, s.dir());
    EXPECT_NE(unpack.out.find("--stdout          the same as -o - (-c means compare here)\n"), std::string::npos);
}

}  // namespace
