// The decoder: every layout, agreement with the encoder's ".sap", WAV output
// read back by an independent reader, the loss figures, and every refusal
// leaving nothing behind.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <pty.h>
#endif

#include <cmath>
#include <cstdlib>

#include "records.h"
#include "reference.h"
#include "run.h"

namespace {

// One record packs 1024 bytes of codewords, 256 of four samples each, and 8192 one-byte indices.
// Each index stands for four samples, so 9216 packed bytes decode to 8192 * 4 = 32768 samples. The
// lengths and offsets in the tests below are built on these two sizes.
constexpr std::size_t kChunk = 32768;
constexpr std::size_t kRecord = 1024 + 8192;


// The same bytes are written under each name, so the extension alone can make the decodings
// differ. The mixed-case names check that its case doesn't matter.
TEST(Unpack, DecodesBothLayoutsByTheirExtension) {
    struct {
        const char* name;
        bool interleaved;
    } cases[] = {{"a.vce", true}, {"b.vcs", false}, {"C.VCE", true}, {"d.VcS", false}};
    for (const auto& c : cases) {
        Scratch s;
        std::vector<uint8_t> file = Records(2);
        WriteFile(s / c.name, file);
        Outcome o = Unpack({c.name}, s.dir());
        ASSERT_EQ(o.status, 0) << c.name << o.err;
        // The base names are one letter long, so the first character is the whole stem: "C.VCE"
        // must come out as "C.sap".
        std::string base = std::string(c.name).substr(0, 1);
        std::vector<uint8_t> sap = ReadFile(s / (base + ".sap"));
        ASSERT_EQ(sap.size(), 2 * kChunk);
        for (int r = 0; r < 2; r++) {
            // The reference decodes a single record and knows nothing of its neighbours. Stepping
            // by 9216 bytes in the packed file and 32768 in the output therefore also checks that
            // no state carries over from record 0 to record 1.
            std::vector<int> want = ref::DecodeRecord(file.data() + r * kRecord, c.interleaved);
            for (std::size_t i = 0; i < kChunk; i++)
                ASSERT_EQ(static_cast<int8_t>(sap[r * kChunk + i]), want[i]) << c.name << " record " << r << " sample " << i;
        }
        // Spot values from the rule: record 0, vector 1 is codeword 7.
        if (c.interleaved) {
            // Interleaved, a record is four runs of 8192 samples, one run for each component:
            // component c of vector v sits at c * 8192 + v. Vector 1 thus has its first two
            // components at 1 and 8193.
            EXPECT_EQ(static_cast<int8_t>(sap[1]), 7);
            EXPECT_EQ(static_cast<int8_t>(sap[1 + 8192]), -7);
        } else {
            // Here a vector's four samples lie together, component c of vector v at 4 * v + c, so
            // vector 1 starts at 4.
            EXPECT_EQ(static_cast<int8_t>(sap[4]), 7);
            EXPECT_EQ(static_cast<int8_t>(sap[5]), -7);
        }
    }
}

TEST(Unpack, GivesTheEncodersSapInBothLayouts) {
    for (const char* opt : {"", "-e"}) {
        Scratch s;
        // 37768 samples fill one record and 5000 samples of a second, so the comparison includes a
        // record that the sample only partly covers.
        std::vector<uint8_t> sample(kChunk + 5000);
        for (std::size_t i = 0; i < sample.size(); i++)
            sample[i] = static_cast<uint8_t>(static_cast<int8_t>(std::lround(80 * std::sin(i * 0.02) + 20 * std::sin(i * 0.7))));
        // The two sines peak at 80 + 20 = 100 at most, within the range of int8_t, so the
        // narrowing above never wraps.
        WriteFile(s / "song.sam", sample);
        std::vector<std::string> args{"song"};
        if (*opt) args.push_back(opt);
        ASSERT_EQ(Ombrisk(args, s.dir()).status, 0);
        std::string packed = *opt ? "song.vcs" : "song.vce";
        // Without -o the output would be song.sap, the very file the encoder has just written and
        // the one to compare with.
        Outcome o = Unpack({packed, "-o", "back.sap"}, s.dir());
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_TRUE(ReadFile(s / "back.sap") == ReadFile(s / "song.sap")) << opt;
    }
}

TEST(Unpack, WavReadsBackWithPythonsWaveModule) {
    // The probe imports the module too, so an interpreter without it skips the test instead of
    // failing it.
    if (std::system("python3 -c 'import wave' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    Scratch s;
    WriteFile(s / "a.vce", Records(1));
    Outcome o = Unpack({"a.vce", "-w", "11025"}, s.dir());
    ASSERT_EQ(o.status, 0) << o.err;
    // The raw samples are signed and 8-bit WAV is unsigned, hence the shift by 128. For example -7
    // is the byte 249 in a.sap, and (249 + 128) % 256 = 121 in a.wav. A failed assert ends the
    // script with a nonzero status, which is all that the test looks at.
    WriteText(s / "check.py",
              "import wave\n"
              "w = wave.open('a.wav', 'rb')\n"
              "assert (w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes(), w.getcomptype())"
              " == (1, 1, 11025, 32768, 'NONE'), w.getparams()\n"
              "frames = w.readframes(32768)\n"
              "raw = open('a.sap', 'rb').read()\n"
              "assert bytes((b + 128) % 256 for b in raw) == frames\n");
    // This has to come before the script, which opens both files. It needs no -f, as the first run
    // wrote a.wav and left the name a.sap free.
    ASSERT_EQ(Unpack({"a.vce"}, s.dir()).status, 0);  // the raw decoding, to compare with
    // The :: is needed: inside a TEST body a plain Run would find the private member of
    // ::testing::Test first.
    EXPECT_EQ(::Run("/bin/sh", {"-c", "python3 check.py"}, s.dir()).status, 0);
}

TEST(Unpack, WavHeaderHoldsTheLengthAndRate) {
    Scratch s;
    WriteFile(s / "a.vce", Records(1));
    Outcome o = Unpack({"a.vce", "-q", "-w", "11025", "-n", "1000"}, s.dir());
    ASSERT_EQ(o.status, 0) << o.err;
    // 1000 samples of one byte at 11025 Hz: RIFF size 36 + 1000 = 0x40C,
    // rate and byte rate 11025 = 0x2B11, block align 1, 8 bits, data 0x3E8.
    const std::vector<uint8_t> header = {
        'R', 'I', 'F', 'F', 0x0C, 0x04, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
        16, 0, 0, 0, 1, 0, 1, 0, 0x11, 0x2B, 0, 0, 0x11, 0x2B, 0, 0,
        1, 0, 8, 0, 'd', 'a', 't', 'a', 0xE8, 0x03, 0, 0};
    std::vector<uint8_t> wav = ReadFile(s / "a.wav");
    ASSERT_EQ(wav.size(), 44u + 1000);
    EXPECT_TRUE(std::vector<uint8_t>(wav.begin(), wav.begin() + 44) == header);
    // Interleaved, so sample 0 is codeword index[0] = 0, component 0, biased.
    std::vector<int> want = ref::DecodeRecord(Records(1).data(), true);
    // All 1000 samples lie in the first run of 8192, so they are component 0 of vectors 0 to 999.
    // Adding 128 takes -128..127 to 0..255, so the cast loses nothing.
    for (std::size_t i = 0; i < 1000; i++) ASSERT_EQ(wav[44 + i], static_cast<uint8_t>(want[i] + 128)) << i;
}

TEST(Unpack, LengthCutsTheDecoding) {
    Scratch s;
    WriteFile(s / "a.vcs", Records(2));
    // The full decoding gets a name of its own, because each pass of the loop below writes a.sap
    // again.
    ASSERT_EQ(Unpack({"a.vcs", "-o", "whole.sap"}, s.dir()).status, 0);
    const std::vector<uint8_t> whole = ReadFile(s / "whole.sap");
    ASSERT_EQ(whole.size(), 2 * kChunk);
    // Two records decode to 65536 samples: every length up to that, the
    // whole decoding included.
    for (std::size_t length : {std::size_t{40000}, std::size_t{1}, 2 * kChunk - 1, 2 * kChunk}) {
        // Length 40000 ends 7232 samples into the second record. Length 1 comes right after it, so
        // -f must replace the longer file whole: leftover bytes would fail the comparison.
        Outcome o = Unpack({"a.vcs", "-f", "--length", std::to_string(length)}, s.dir());
        ASSERT_EQ(o.status, 0) << length << ": " << o.err;
        EXPECT_TRUE(ReadFile(s / "a.sap") == std::vector<uint8_t>(whole.begin(), whole.begin() + length)) << length;
    }
}

TEST(Unpack, ReportsTheLossAgainstTheSample) {
    Scratch s;
    // Every codeword (8, 8, 8, 8): the decoding is 8 everywhere.
    std::vector<uint8_t> file(1024, 8);
    // The 8192 indices are all 0. Any other value would decode the same, since the codewords are
    // all equal.
    file.resize(kRecord, 0);
    WriteFile(s / "a.vcs", file);
    std::vector<uint8_t> errors(500, 10);  // error +2
    errors.resize(1000, 3);                // error -5, the largest
    // Only 1000 samples against a decoding of 32768: the expected figures count just the samples
    // that the file has.
    WriteFile(s / "x.sam", errors);
    WriteFile(s / "y.sam", std::vector<uint8_t>(kChunk, 8));
    WriteFile(s / "z.sam", std::vector<uint8_t>(1000, 0));
    struct {
        const char* sample;
        const char* line;
    } cases[] = {
        // signal 500 * 100 + 500 * 9, noise 500 * 4 + 500 * 25: 10 log10(54500 / 14500)
        {"x.sam", "SNR: 5.75 dB, largest error: 5\n"},
        {"y.sam", "SNR: inf dB (no error), largest error: 0\n"},
        {"z.sam", "SNR: none (the sample is silent), largest error: 8\n"},
    };
    for (const auto& c : cases) {
        // Each case decodes to a.sap again, so the second and third need -f to get past the first
        // one's output.
        Outcome o = Unpack({"a.vcs", "-f", "-c", c.sample}, s.dir());
        EXPECT_EQ(o.status, 0) << o.err;
        // The whole of standard output is compared, so anything printed there besides the report
        // fails the test.
        EXPECT_EQ(o.out, c.line);
    }
}

struct Refusal {
    // Also becomes the test's name, through Identifier at the end of the table. The names must
    // stay distinct there, as GoogleTest rejects duplicates.
    const char* what;
    std::vector<std::string> args;
    // In the table, 2 goes with a command line that is wrong in itself, and 1 with a run refused
    // for what its files or its standard output turn out to be.
    int status;
    const char* message;    // a part of what standard error must say
    bool terminal = false;  // standard output is a terminal
};

class UnpackRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(UnpackRefuses, WithAMessageAndNoFileLeft) {
    const Refusal& r = GetParam();
    Scratch s;
    WriteFile(s / "good.vce", Records(1));
    WriteFile(s / "empty.vce", {});
    std::vector<uint8_t> cut = Records(1);
    // 9215 bytes, one short of a record.
    cut.pop_back();
    WriteFile(s / "cut.vcs", cut);
    WriteFile(s / "good.wav.txt", {1});
    // One sample more than good.vce decodes to, the smallest excess that must be refused.
    WriteFile(s / "long.sam", std::vector<uint8_t>(kChunk + 1, 0));
    WriteFile(s / "short.sam", std::vector<uint8_t>(100, 0));
    // It bears a packed file's extension, so the refusal must come from its being a directory and
    // not from its name.
    fs::create_directory(s / "dir.vce");
    // Taken after the last of the files above is made and before the tool runs. A file added below
    // this line would look like one the tool left behind.
    auto before = Listing(s.dir());
    if (r.terminal) OMBRISK_POSIX_ONLY("a pseudo-terminal as standard output");
    // Picked out by the expected message, so the table's row needs no flag for it.
    if (std::string(r.message).find("doesn't allow an argument") != std::string::npos)
        OMBRISK_POSIX_ONLY("mingw-w64's getopt_long says \"requires an argument\" for a value given to a switch");
#ifndef _WIN32
    // Both stay -1 unless the case asks for a terminal, and the hook below then leaves standard
    // output as it was.
    int terminal = -1, master = -1;
    if (r.terminal && openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0)
        GTEST_SKIP() << "no pseudo-terminal can be opened here";
    Outcome o = Unpack(r.args, s.dir(), [terminal] {
        if (terminal >= 0) dup2(terminal, 1);
    });
    // Closed only after the run: the tool needs the terminal for as long as it works. The comma
    // puts both calls under the one if.
    if (r.terminal) close(master), close(terminal);
#else
    Outcome o = Unpack(r.args, s.dir());
#endif
    EXPECT_EQ(o.status, r.status) << r.what;
    EXPECT_NE(o.err.find(r.message), std::string::npos) << r.what << ": " << o.err;
    // Also holds for the cases with -f, where the output named is one of the inputs: that file
    // must still be there after the refusal.
    EXPECT_EQ(Listing(s.dir()), before) << r.what;
}

// Arguments are relative to the scratch folder filled above. The rows with two inputs name
// cut.vcs, which alone would give status 1, so their status 2 shows that the command line is
// judged before that file's contents. In the row with "-n", "-5", getopt takes "-5" as the value
// of -n and not as an option, so the complaint is about the length.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnpackRefuses,
    ::testing::Values(Refusal{"no arguments", {}, 2, "usage:"},
                      Refusal{"missing file", {"none.vce"}, 1, "none.vce: no such file"},
                      Refusal{"unknown extension", {"good.wav.txt"}, 1, "good.wav.txt: unknown extension"},
                      Refusal{"empty file", {"empty.vce"}, 1, "empty file"},
                      Refusal{"partial record", {"cut.vcs"}, 1, "not a whole number of 9216-byte records"},
                      Refusal{"packed file is a directory", {"dir.vce"}, 1, "dir.vce: not a regular file"},
                      Refusal{"sample is a directory", {"good.vce", "-c", "dir.vce"}, 1, "dir.vce: is a directory"},
                      Refusal{"output is a directory", {"good.vce", "-o", "dir.vce"}, 1, "dir.vce: is a directory"},
                      Refusal{"bad option", {"good.vce", "-x"}, 2, "invalid option -- 'x'"},
                      Refusal{"bad long option", {"good.vce", "--loud"}, 2, "unrecognized option '--loud'"},
                      Refusal{"value for a switch", {"good.vce", "--force=yes"}, 2, "option '--force' doesn't allow an argument"},
                      Refusal{"output for two inputs", {"good.vce", "cut.vcs", "-o", "x.sap"}, 2, "one packed file only"},
#ifndef _WIN32
                      Refusal{"standard input under two names", {"-", "-c", "/dev/fd/0"}, 2, "standard input can be read once only"},
                      Refusal{"a descriptor's name", {"/dev/stdin"}, 2,
                              "ombrisk-unpack: /dev/stdin: names a descriptor, not a file to name the output after: give -o or --output-dir\n"},
#endif
                      Refusal{"sample for two inputs", {"good.vce", "cut.vcs", "-c", "long.sam"}, 2, "-c takes one packed file only"},
                      Refusal{"existing output", {"good.vce", "-o", "good.wav.txt"}, 1, "good.wav.txt: already exists"},
                      Refusal{"output is the packed file", {"good.vce", "-f", "-o", "good.vce"}, 1, "good.vce: is the same file as good.vce"},
                      Refusal{"output is the sample", {"good.vce", "-f", "-c", "short.sam", "-o", "short.sam"}, 1,
                              "short.sam: is the same file as short.sam"},
                      Refusal{"samples to a terminal", {"good.vce", "-o", "-"}, 1, "standard output: will not write samples to a terminal", true},
                      Refusal{"length 0", {"good.vce", "-n", "0"}, 2, "length must be"},
                      Refusal{"length longer than the decoding", {"good.vce", "-n", "32769"}, 1, "fewer than the 32769"},
                      Refusal{"length not a number", {"good.vce", "-n", "-5"}, 2, "length must be"},
                      Refusal{"rate 0", {"good.vce", "-w", "0"}, 2, "rate must be"},
                      Refusal{"rate too high", {"good.vce", "-w", "384001"}, 2, "rate must be"},
                      Refusal{"rate not a number", {"good.vce", "-w", "44k"}, 2, "rate must be"},
                      Refusal{"option without value", {"good.vce", "-o"}, 2, "option requires an argument -- 'o'"},
                      Refusal{"long option without value", {"good.vce", "--length"}, 2, "option '--length' requires an argument"},
                      Refusal{"sample longer than the decoding", {"good.vce", "-c", "long.sam"}, 1, "longer"},
                      Refusal{"output folder missing", {"good.vce", "-o", "no/such/dir/x.sap"}, 1, "cannot create"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return Identifier(info.param.what); });

TEST(Unpack, HelpGoesToStandardOutput) {
    Scratch s;
    Outcome o = Unpack({"--help"}, s.dir());
    EXPECT_EQ(o.status, 0);
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the output begins with the usage line.
    EXPECT_EQ(o.out.rfind("usage: ombrisk-unpack [OPTIONS] PACKED...\n", 0), 0u);
    EXPECT_NE(o.out.find("kept without -f"), std::string::npos);
    o = Unpack({"-V"}, s.dir());
    EXPECT_EQ(o.status, 0);
    // An exact match: a change of the tool's version has to be made here as well.
    EXPECT_EQ(o.out, "ombrisk-unpack (Ombrisk) 1.1b\n");
}

}  // namespace
