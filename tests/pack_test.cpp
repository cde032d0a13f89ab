// ombrisk-pack as a user runs it: the classic training against ombrisk's own
// files, the refined one the same on every run, path and job count, audio
// files against the raw route, previews, pipes, and refusals that change
// nothing.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <pty.h>
#include <sys/resource.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "reference.h"
#include "run.h"

namespace {

// A record packs up to 32768 one-byte samples into 9216 bytes: a codebook of 256 codewords of four
// samples (1024 bytes) and one index byte for each of the chunk's 8192 vectors. A short last chunk
// still costs a whole record, so 4000 samples give 9216 bytes and 32768 + 999 give 18432. The size
// checks below rest on this.
constexpr std::size_t kChunk = 32768;
constexpr std::size_t kRecord = 1024 + 8192;

// `inChild` runs in the child process, so an environment variable, a redirected descriptor or a
// file-size limit set there touches neither the test process nor later tests.
Outcome Pack(const std::vector<std::string>& args, const fs::path& dir, const std::function<void()>& inChild = {}) {
    return Run(OMBRISK_PACK_BIN, args, dir, inChild);
}

// A tone with a slow swell and a little noise, `seed` choosing the pitch.
std::vector<uint8_t> Tone(std::size_t n, int seed = 1) {
    std::vector<uint8_t> v(n);
    // The generator is unsigned 32-bit and wraps by rule, so a seed gives the same noise each
    // time. Nothing here reads a clock or a global state, which the byte comparisons need.
    uint32_t r = static_cast<uint32_t>(seed);
    for (std::size_t i = 0; i < n; i++) {
        r = r * 1103515245u + 12345u;
        // The parts can reach at most 70 + 20 + 4 = 94 either way, so the cast to a signed byte
        // below never overflows. `seed` multiplies the frequency of the main sine only; the noise
        // runs from -4 to 4.
        double x = 70 * std::sin(i * 0.021 * seed) * std::sin(i * 0.0009) + 20 * std::sin(i * 0.31) +
                   static_cast<int>((r >> 16) % 9) - 4;
        v[i] = static_cast<uint8_t>(static_cast<int8_t>(std::lround(x)));
    }
    return v;
}

const std::size_t kLength = 3 * kChunk + 5000;  // four records, the last mostly completion

// One row gives the same file in the two tools' terms, whose defaults are opposite: ombrisk
// interleaves and filters unless `-e` or `-l` is given, while ombrisk-pack does so only when
// asked. A row whose two lists don't describe the same layout and filter compares unlike files.
struct Classic {
    std::vector<std::string> pack;     // ombrisk-pack's options
    std::vector<std::string> ombrisk;  // ombrisk's, for the same file
    const char* ext;
};

class ClassicTraining : public ::testing::TestWithParam<Classic> {};

TEST_P(ClassicTraining, WritesWhatOmbriskWrites) {
    const Classic& c = GetParam();
    Scratch s;
    WriteFile(s / "song.sam", Tone(kLength));
    // ombrisk takes the bare name and finds song.sam itself, writing song.vce or song.vcs and
    // song.sap beside it. ombrisk-pack gets full names under another stem, so neither tool meets
    // the other's output.
    std::vector<std::string> args{"song"};
    args.insert(args.end(), c.ombrisk.begin(), c.ombrisk.end());
    ASSERT_EQ(Ombrisk(args, s.dir()).status, 0);
    args = {"song.sam", "--classic", "-o", std::string("pack") + c.ext, "--sap", "pack.sap"};
    args.insert(args.end(), c.pack.begin(), c.pack.end());
    Outcome o = Pack(args, s.dir());
    ASSERT_EQ(o.status, 0) << o.err;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing tens of thousands of bytes; the
    // larger comparisons in this file do the same.
    EXPECT_TRUE(ReadFile(s / (std::string("pack") + c.ext)) == ReadFile(s / (std::string("song") + c.ext)));
    // The preview is ombrisk's ".sap" cut to the input's length.
    std::vector<uint8_t> sap = ReadFile(s / "song.sap");
    // ombrisk decodes whole chunks, so the four records give 4 * 32768 = 131072 samples, and the
    // resize drops the completion after the 103304th.
    sap.resize(kLength);
    EXPECT_TRUE(ReadFile(s / "pack.sap") == sap);
}

INSTANTIATE_TEST_SUITE_P(
    LayoutsAndFilter, ClassicTraining,
    ::testing::Values(Classic{{"--layout", "interleaved", "--filter"}, {}, ".vce"},
                      Classic{{"--layout", "interleaved"}, {"-l"}, ".vce"},
                      Classic{{"--filter"}, {"-e"}, ".vcs"},
                      Classic{{}, {"-e", "-l"}, ".vcs"}),
    [](const auto& info) {
        // GoogleTest allows only letters, digits and underscores in these names and wants each one
        // distinct, so the dot of the extension and the dash of each option are skipped: {"-e",
        // "-l"} with ".vcs" becomes vcs_e_l.
        std::string name = info.param.ext + 1;
        for (const std::string& o : info.param.ombrisk) {
            name += '_';
            name += o.c_str() + 1;
        }
        return name;
    });

TEST(RefinedTraining, SameBytesOnEveryRunPathAndJobCount) {
    OMBRISK_POSIX_ONLY("the kernel level set in the child's environment by inChild");
#ifndef _WIN32
    Scratch s;
    const std::vector<std::string> names{"s1.sam", "s2.sam", "s3.sam"};
    // The lengths are 32891, 65659 and 98427 samples, just over one, two and three chunks, so the
    // files take 2, 3 and 4 records. With unequal work, parallel jobs can finish out of order.
    for (int i = 1; i <= 3; i++) WriteFile(s / names[i - 1], Tone(kChunk * i + 123, i));
    auto packAll = [&](std::vector<std::string> options, const char* simd) {
        // Without `-f` an existing output is refused, so each round has to clear the last one's
        // files. It also means that the bytes read below were written by this round.
        for (const std::string& n : names) fs::remove((s / n).replace_extension(".vcs"));
        options.insert(options.end(), names.begin(), names.end());
        // The variable is set in the child alone; a null `simd` leaves the inherited environment
        // as it is.
        Outcome o = Pack(options, s.dir(), [simd] {
            if (simd) setenv("OMBRISK_SIMD", simd, 1);
        });
        // EXPECT, since a fatal ASSERT can't be used in a lambda that returns a value.
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err, "") << "no terminal watches: no progress";
        std::vector<std::vector<uint8_t>> files;
        for (const std::string& n : names) files.push_back(ReadFile((s / n).replace_extension(".vcs")));
        return files;
    };
    const auto first = packAll({}, nullptr);
    for (const auto& f : first) EXPECT_EQ(f.size() % kRecord, 0u);
    EXPECT_EQ(first[2].size(), 4 * kRecord);
    EXPECT_TRUE(packAll({}, nullptr) == first) << "a second run";
    EXPECT_TRUE(packAll({"-j", "3"}, nullptr) == first) << "three at once";
    EXPECT_TRUE(packAll({}, "plain") == first) << "the plain kernels";
    // Another effort trains differently, and so writes other bytes.
    EXPECT_FALSE(packAll({"--effort", "3"}, nullptr) == first);
#endif
}

TEST(RefinedTraining, ReportsItsLossAsTheDecoderMeasuresIt) {
    Scratch s;
    WriteFile(s / "song.sam", Tone(kChunk + 999));
    // ombrisk-pack's `-c` is a switch that reports on standard output, while the unpacker's `-c`
    // takes the original to compare with. The unpacker works from song.vcs alone, so equal text
    // means that the packer's figure matches a real decoding of the file.
    Outcome o = Pack({"song.sam", "-c"}, s.dir());
    ASSERT_EQ(o.status, 0) << o.err;
    Outcome back = Unpack({"song.vcs", "-q", "-c", "song.sam", "-o", "back.sap"}, s.dir());
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(o.out, back.out);
    // Without this, two empty reports would pass as equal. `rfind` with position 0 tests for a
    // prefix.
    EXPECT_EQ(o.out.rfind("SNR: ", 0), 0u);
}

TEST(Previews, AreCutToTheInputsLength) {
    Scratch s;
    const std::size_t length = kChunk + 777;
    WriteFile(s / "song.sam", Tone(length));
    ASSERT_EQ(Pack({"song.sam", "--layout", "interleaved", "--sap", "p.sap"}, s.dir()).status, 0);
    // The packed file doesn't yield the input's length: 33545 samples take two records, which
    // decode to 65536. `-n` gives the unpacker the count at which the packer's preview stops.
    ASSERT_EQ(Unpack({"song.vce", "-q", "-n", std::to_string(length), "-o", "back.sap"}, s.dir()).status, 0);
    EXPECT_TRUE(ReadFile(s / "p.sap") == ReadFile(s / "back.sap"));

    // `-f` is needed because song.vce is still there from the packing above.
    ASSERT_EQ(Pack({"song.sam", "-f", "--layout", "interleaved", "--wav", "p.wav", "--rate", "8000"}, s.dir()).status, 0);
    ASSERT_EQ(Unpack({"song.vce", "-q", "-n", std::to_string(length), "-w", "8000", "-o", "back.wav"}, s.dir()).status, 0);
    std::vector<uint8_t> wav = ReadFile(s / "p.wav");
    // A 44-byte header and one byte a sample. The length is odd, so this also fixes that no pad
    // byte follows the data.
    EXPECT_EQ(wav.size(), 44 + length);
    EXPECT_TRUE(wav == ReadFile(s / "back.wav"));
}

TEST(Streams, StandardInputToStandardOutput) {
    OMBRISK_POSIX_ONLY("standard input redirected in the child (Windows.StandardOutputIsBinary streams a file)");
#ifndef _WIN32
    Scratch s;
    WriteFile(s / "song.sam", Tone(2 * kChunk + 1));
    // Packing by name gives the bytes that the piped run must match.
    ASSERT_EQ(Pack({"song.sam"}, s.dir()).status, 0);
    const std::vector<uint8_t> want = ReadFile(s / "song.vcs");
    const fs::path sample = s / "song.sam";
    Outcome o = Pack({"-"}, s.dir(), [sample] {
        // Descriptor 0 becomes the sample file, so the tool reads it as standard input and learns
        // no name or length from its arguments.
        int fd = open(sample.c_str(), O_RDONLY);
        dup2(fd, 0);
        close(fd);
    });
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(o.out == std::string(want.begin(), want.end()));

    // A WAV preview of a stream, whose length is known only at its end: the
    // header is written again then. 2 * 32768 + 1 samples = 0x10001.
    o = Pack({"-", "-o", "piped.vcs", "--wav", "piped.wav"}, s.dir(), [sample] {
        int fd = open(sample.c_str(), O_RDONLY);
        dup2(fd, 0);
        close(fd);
    });
    EXPECT_EQ(o.status, 0) << o.err;
    const std::vector<uint8_t> wav = ReadFile(s / "piped.wav");
    // Fatal, as the slices below would run past the end of a shorter file.
    ASSERT_EQ(wav.size(), 44u + 2 * kChunk + 1);
    EXPECT_EQ(std::vector<uint8_t>(wav.begin() + 40, wav.begin() + 44), (std::vector<uint8_t>{0x01, 0x00, 0x01, 0x00}));
    // The RIFF size leaves out its own first eight bytes: 36 bytes of header and 65537 samples
    // make 65573 = 0x10025, stored low byte first. The data size at offset 40 counts the samples
    // alone.
    EXPECT_EQ(std::vector<uint8_t>(wav.begin() + 4, wav.begin() + 8), (std::vector<uint8_t>{0x25, 0x00, 0x01, 0x00}));  // + 36
#endif
}

// RIFF WAVE with PCM samples of `bits` bits, `channels` interleaved.
std::vector<uint8_t> Wav(const std::vector<int>& samples, int channels, int bits, uint32_t rate) {
    // `samples` holds the values of all channels in turn, so the channel count must not be
    // multiplied in again.
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * bits / 8);
    std::vector<uint8_t> f;
    // Writes the low `n` bytes of `v`, lowest first, whatever the machine's byte order.
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; i++) f.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    for (char c : std::string("RIFF")) f.push_back(c);
    put(36 + bytes, 4);
    for (char c : std::string("WAVEfmt ")) f.push_back(c);
    // Sixteen bytes of format follow: tag 1 for PCM, channels, rate, bytes a second (11025 * 2 *
    // 16 / 8 = 44100 for the stereo file), bytes a frame and bits a sample. The data then starts
    // at byte 44, an offset the tests rely on.
    put(16, 4), put(1, 2), put(channels, 2), put(rate, 4), put(rate * channels * bits / 8, 4);
    put(channels * bits / 8, 2), put(bits, 2);
    for (char c : std::string("data")) f.push_back(c);
    put(bytes, 4);
    // WAV keeps 8-bit samples unsigned with silence at 128, so -100 is stored as 28. Wider samples
    // are signed and go out as the low bytes of their two's complement.
    for (int v : samples) put(static_cast<uint32_t>(bits == 8 ? v + 128 : v), bits / 8);
    return f;
}

// The same with 32-bit floating-point samples, full scale at 1.0.
std::vector<uint8_t> FloatWav(const std::vector<float>& samples, uint32_t rate) {
    // The zeros only give the header its sizes and the file its length; the format tag at byte 20
    // and each sample are then overwritten. The copy keeps the machine's byte order, which has to
    // be little-endian to suit the file.
    std::vector<uint8_t> f = Wav(std::vector<int>(samples.size()), 1, 32, rate);
    f[20] = 3;  // IEEE float
    for (std::size_t i = 0; i < samples.size(); i++) std::memcpy(&f[44 + 4 * i], &samples[i], 4);
    return f;
}

TEST(AudioFiles, GiveWhatTheirEightBitSamplesGive) {
#ifndef OMBRISK_SNDFILE
    GTEST_SKIP() << "built without libsndfile";
#endif
    Scratch s;
    const std::vector<uint8_t> tone = Tone(kChunk + 3000);
    std::vector<int> mono8, stereo16, mono16;
    std::vector<float> floats;  // x / 128: exact, and x again at 8 bits
    std::vector<uint8_t> rounded;  // the 16-bit file's samples, rounded by hand
    for (std::size_t i = 0; i < tone.size(); i++) {
        // The cast through int8_t brings back the sign: byte 0x9C is -100, not 156.
        const int x = static_cast<int8_t>(tone[i]);
        mono8.push_back(x);
        floats.push_back(static_cast<float>(x) / 128);
        stereo16.insert(stereo16.end(), {x * 256 + 100, x * 256 - 100});  // averages to x exactly
        const int v = x * 256 + static_cast<int>(i % 256) - 128;          // every fraction of a step
        mono16.push_back(v);
        // For x = 3, `v` runs from 640 to 895. 640 is exactly 2.5 steps and goes up to 3, 895 is
        // about 3.496 and goes down to 3, so both ends return to x. A reader that dropped the low
        // byte would give 2 for 640.
        const int q = static_cast<int>(std::floor((v + 128) / 256.0));    // to nearest, halves upward
        rounded.push_back(static_cast<uint8_t>(static_cast<int8_t>(std::clamp(q, -128, 127))));
    }
    WriteFile(s / "tone.sam", tone);
    WriteFile(s / "rounded.sam", rounded);
    WriteFile(s / "mono8.wav", Wav(mono8, 1, 8, 11025));
    WriteFile(s / "stereo16.wav", Wav(stereo16, 2, 16, 11025));
    WriteFile(s / "mono16.wav", Wav(mono16, 1, 16, 11025));
    WriteFile(s / "float.wav", FloatWav(floats, 11025));
    // Each stem is different, so the six outputs land in six .vcs files and none is refused as
    // existing.
    for (const char* name : {"tone.sam", "rounded.sam", "mono8.wav", "stereo16.wav", "mono16.wav", "float.wav"}) {
        Outcome o = Pack({name}, s.dir());
        ASSERT_EQ(o.status, 0) << name << ": " << o.err;
    }
    const std::vector<uint8_t> want = ReadFile(s / "tone.vcs");
    EXPECT_TRUE(ReadFile(s / "mono8.vcs") == want);
    EXPECT_TRUE(ReadFile(s / "stereo16.vcs") == want);
    EXPECT_TRUE(ReadFile(s / "float.vcs") == want);
    EXPECT_TRUE(ReadFile(s / "mono16.vcs") == ReadFile(s / "rounded.vcs"));
    // The preview of an audio file plays at its own rate.
    ASSERT_EQ(Pack({"mono8.wav", "-f", "--wav", "p.wav"}, s.dir()).status, 0);
    std::vector<uint8_t> wav = ReadFile(s / "p.wav");
    ASSERT_GE(wav.size(), 28u);
    // Bytes 24 and 25 are the low half of the rate: 0x11 | 0x2B << 8 = 11025. No `--rate` is
    // given, so it can only come from the input file.
    EXPECT_EQ(wav[24] | wav[25] << 8, 11025);
}

// A WAV of two data chunks is two sounds: refused (by the tools' own reader
// once it has read the first, saying why), nothing written. A data chunk
// that claims more than the file holds gives what the file holds.
TEST(AudioFiles, TwoDataChunksAreRefusedAClaimPastTheEndReadToIt) {
    Scratch s;
    const std::vector<uint8_t> tone = Tone(kChunk + 3000);
    std::vector<int> mono8;
    for (uint8_t x : tone) mono8.push_back(static_cast<int8_t>(x));
    std::vector<uint8_t> two = Wav(mono8, 1, 8, 11025);
    // The second chunk has a size of 2 and two silent samples. The first one's 35768 bytes are an
    // even count, so no pad byte is due between them.
    two.insert(two.end(), {'d', 'a', 't', 'a', 2, 0, 0, 0, 128, 128});
    const uint32_t riff = static_cast<uint32_t>(two.size() - 8);
    // The RIFF size has to take in the ten added bytes, or the second chunk would lie outside the
    // form and a reader could rightly ignore it.
    for (int i = 0; i < 4; i++) two[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
    WriteFile(s / "two.wav", two);
    std::vector<uint8_t> over = Wav(mono8, 1, 8, 11025);
    // The four size bytes read as 0xF0F0F0F0 = 4042322160, against the 35768 bytes that are there.
    for (int i = 0; i < 4; i++) over[40 + i] = 0xF0;  // data of 4294967280 bytes
    WriteFile(s / "over.wav", over);
    WriteFile(s / "tone.sam", tone);
    const auto before = Listing(s.dir());
    Outcome o = Pack({"two.wav", "--sap=two.sap"}, s.dir());
    EXPECT_EQ(o.status, 1);
#ifdef OMBRISK_SNDFILE
    // Only the start is compared, as the reason after it is worded by the library.
    EXPECT_EQ(o.err.rfind("ombrisk-pack: two.wav: not an audio file this tool reads: ", 0), 0u) << o.err;
#else
    EXPECT_EQ(o.err, "ombrisk-pack: two.wav: not a WAV file: two data chunks\n");
#endif
    EXPECT_EQ(Listing(s.dir()), before);
    for (const char* name : {"over.wav", "tone.sam"}) {
        o = Pack({name}, s.dir());
        ASSERT_EQ(o.status, 0) << name << ": " << o.err;
    }
    EXPECT_EQ(ReadFile(s / "over.vcs"), ReadFile(s / "tone.vcs"));
    // 35768 samples make two records, so the false size adds nothing to the output.
    EXPECT_EQ(ReadFile(s / "over.vcs").size(), 2 * kRecord);
}

// `what` also becomes the test's name through Identifier, so it must differ from case to case.
// `message` is searched for anywhere in standard error.
struct Refusal {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* message;    // part of what standard error must say
    bool terminal = false;  // standard output is a terminal
};

class PackRefuses : public ::testing::TestWithParam<Refusal> {};

// The folder holds song.sam, an old song.vcs, an empty other.sam, quiet.sam,
// a folder dir.sam and notes.txt; nothing in it changes.
TEST_P(PackRefuses, AndChangesNothing) {
    const Refusal& r = GetParam();
    Scratch s;
    WriteFile(s / "song.sam", Tone(5000));
    WriteFile(s / "song.vcs", {'o', 'l', 'd'});
    WriteFile(s / "other.sam", {});
    // No quiet.vcs stands beside quiet.sam, so a case that names it gets past the check for an
    // existing output, where song.sam would stop unless `-f` or `-o` is given.
    WriteFile(s / "quiet.sam", std::vector<uint8_t>(100, 0));
    fs::create_directory(s / "dir.sam");
    WriteText(s / "notes.txt", "not a sound at all\n");
    const auto before = Listing(s.dir());
    if (r.terminal) OMBRISK_POSIX_ONLY("a pseudo-terminal as standard output");
    if (std::string(r.message).find("doesn't allow an argument") != std::string::npos)
        OMBRISK_POSIX_ONLY("mingw-w64's getopt_long says \"requires an argument\" for a value given to a switch");
#ifndef _WIN32
    int terminal = -1, master = -1;
    // openpty fills in both ends. In the other cases both stay -1 and the child keeps the standard
    // output that Run gave it.
    if (r.terminal && openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0)
        GTEST_SKIP() << "no pseudo-terminal can be opened here";
    Outcome o = Pack(r.args, s.dir(), [terminal] {
        if (terminal >= 0) dup2(terminal, 1);
    });
    // Closed only after Run has returned with the child's status, so the terminal is there for as
    // long as the child may test or write to it.
    if (r.terminal) close(master), close(terminal);
#else
    Outcome o = Pack(r.args, s.dir());
#endif
    EXPECT_EQ(o.status, r.status) << r.what;
    EXPECT_NE(o.err.find(r.message), std::string::npos) << r.what << ": " << o.err;
    EXPECT_EQ(Listing(s.dir()), before) << r.what;
    // Listing maps names to sizes, so an old file overwritten by three other bytes would pass the
    // check above. The content is compared for that reason.
    EXPECT_EQ(ReadFile(s / "song.vcs"), (std::vector<uint8_t>{'o', 'l', 'd'})) << r.what;
}

// Status 2 is for what the command line alone shows to be wrong, status 1 for what needs the files
// or descriptors to be looked at. So `-o x.vcs --sap x.vcs` gives 2, while `--sap quiet.vcs`
// against the name derived from quiet.sam gives 1. The numeric cases sit just outside their
// ranges: 0 and 384001 for the rate, 0 and 257 for the jobs, 4 for the effort. A new case must
// fail on its own point before another check stops it.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackRefuses,
    ::testing::Values(
        Refusal{"existing output", {"song.sam"}, 1, "song.vcs: already exists"},
        Refusal{"output is the input", {"song.sam", "-f", "-o", "song.sam"}, 1, "is the same file as song.sam"},
        Refusal{"preview is the packed output", {"quiet.sam", "--sap", "quiet.vcs"}, 1,
                "quiet.vcs: is the same file as the packed output"},
        Refusal{"missing input", {"none.sam"}, 1, "none.sam: no such file"},
        Refusal{"input is a folder", {"dir.sam"}, 1, "dir.sam: is a directory"},
        Refusal{"empty input", {"other.sam", "-o", "x.vcs"}, 1, "other.sam: empty"},
#ifdef OMBRISK_SNDFILE
        Refusal{"not a sound", {"notes.txt"}, 1, "notes.txt: not an audio file"},
#else
        Refusal{"not a sound", {"notes.txt"}, 1, "notes.txt: not a WAV file nor a raw .sam sample, and this build reads no other"},
#endif
        Refusal{"preview is the input", {"quiet.sam", "-f", "--sap", "quiet.sam"}, 1, "quiet.sam: is the same file as quiet.sam"},
        Refusal{"samples to a terminal", {"quiet.sam", "-o", "-"}, 1, "standard output: will not write samples to a terminal", true},
        Refusal{"no input", {}, 2, "no input named"},
        Refusal{"effort out of range", {"song.sam", "--effort", "4"}, 2, "effort must be 1, 2 or 3"},
        Refusal{"unknown layout", {"song.sam", "--layout", "diagonal"}, 2, "layout must be"},
        Refusal{"straight layout under the interleaved name", {"song.sam", "-o", "x.vce", "--layout", "straight"}, 2,
                "x.vce: the extension names the interleaved layout, not --layout=straight"},
        Refusal{"interleaved layout under the straight name", {"song.sam", "--layout=interleaved", "-o", "X.VCS"}, 2,
                "X.VCS: the extension names the straight layout, not --layout=interleaved"},
        Refusal{"output for two inputs", {"song.sam", "other.sam", "-o", "x.vcs"}, 2, "-o takes one input only"},
        Refusal{"preview for two inputs", {"song.sam", "quiet.sam", "--wav", "x.wav"}, 2, "--sap and --wav take one input only"},
        Refusal{"both previews", {"song.sam", "-o", "x.vcs", "--sap", "x.sap", "--wav", "x.wav"}, 2, "--sap or --wav, not both"},
        Refusal{"WAV preview to standard output", {"song.sam", "-o", "x.vcs", "--wav=-"}, 2, "-: the decoding needs a file of its own"},
        Refusal{"raw preview to standard output", {"song.sam", "-o", "x.vcs", "--sap", "-"}, 2, "-: the decoding needs a file of its own"},
        Refusal{"preview named as the output", {"song.sam", "-o", "x.vcs", "--sap", "x.vcs"}, 2, "x.vcs: the decoding needs a file of its own"},
        Refusal{"standard input twice", {"-", "-"}, 2, "standard input can be read once only"},
#ifndef _WIN32
        Refusal{"standard input under two names", {"-", "/dev/stdin"}, 2, "standard input can be read once only"},
        // Named after a descriptor's name, the output would land in /dev.
        Refusal{"a descriptor's name", {"/dev/stdin"}, 2,
                "ombrisk-pack: /dev/stdin: names a descriptor, not a file to name the output after: give -o or --output-dir\n"},
#endif
        Refusal{"rate 0", {"song.sam", "--rate", "0"}, 2, "rate must be a whole number from 1 to 384000"},
        Refusal{"rate too high", {"song.sam", "--rate=384001"}, 2, "rate must be a whole number from 1 to 384000"},
        Refusal{"no jobs", {"song.sam", "-j", "0"}, 2, "jobs must be a whole number from 1 to 256"},
        Refusal{"too many jobs", {"song.sam", "--jobs=257"}, 2, "jobs must be a whole number from 1 to 256"},
        Refusal{"unknown option", {"song.sam", "--loud"}, 2, "unrecognized option '--loud'"},
        Refusal{"value for a switch", {"song.sam", "--filter=1"}, 2, "option '--filter' doesn't allow an argument"},
        Refusal{"option without value", {"song.sam", "-o"}, 2, "option requires an argument -- 'o'"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return Identifier(info.param.what); });

TEST(SeveralInputs, GoOnPastAFailure) {
    Scratch s;
    WriteFile(s / "a.sam", Tone(4000, 1));
    WriteFile(s / "c.sam", Tone(4000, 2));
    for (const char* jobs : {"1", "2"}) {
        // The second round would otherwise be refused for the first one's outputs. In the first
        // round there is nothing to remove, which `fs::remove` doesn't treat as an error.
        for (const char* out : {"a.vcs", "c.vcs"}) fs::remove(s / out);
        // b.sam is never created and stands in the middle, so c.sam is packed only if the run goes
        // on after the failure. One failed input still makes the whole run end with 1.
        Outcome o = Pack({"-j", jobs, "a.sam", "b.sam", "c.sam"}, s.dir());
        EXPECT_EQ(o.status, 1) << jobs;
        EXPECT_NE(o.err.find("b.sam: no such file"), std::string::npos) << o.err;
        EXPECT_EQ(fs::file_size(s / "a.vcs"), kRecord) << jobs;
        EXPECT_EQ(fs::file_size(s / "c.vcs"), kRecord) << jobs;
        EXPECT_FALSE(fs::exists(s / "b.vcs")) << jobs;
    }
}

TEST(PackOutput, AFailedWriteLeavesNothing) {
    OMBRISK_POSIX_ONLY("a file-size limit (RLIMIT_FSIZE) set in the child");
#ifndef _WIN32
    Scratch s;
    WriteFile(s / "song.sam", Tone(3 * kChunk));
    // Any file may hold 15000 bytes: the preview fails in its first chunk, with
    // both outputs open.
    Outcome o = Pack({"song.sam", "--sap", "p.sap"}, s.dir(), [] {
        // The first record's 9216 bytes fit under 15000 but the preview's first 32768 don't, so it
        // is the preview that fails. Going over the limit raises SIGXFSZ, which kills a process by
        // default; the status of 1 expected below requires the write to come back as an error
        // instead.
        rlimit r{15000, 15000};
        setrlimit(RLIMIT_FSIZE, &r);
    });
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("p.sap: write failed"), std::string::npos) << o.err;
    // The input alone may remain: neither p.sap nor song.vcs, though the packed file itself met no
    // error.
    EXPECT_EQ(Listing(s.dir()), (std::map<std::string, std::intmax_t>{{"song.sam", 3 * kChunk}}));
#endif
}

TEST(PackCommandLine, HelpAndVersion) {
    Scratch s;
    Outcome o = Pack({"--help"}, s.dir());
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out.rfind("usage: ombrisk-pack [OPTIONS] INPUT...\n", 0), 0u);
    o = Pack({"-V"}, s.dir());
    // The whole output is compared, so a new version number has to be entered here too.
    EXPECT_EQ(o.out, "ombrisk-pack (Ombrisk) 1.1b\n");
}

}  // namespace
