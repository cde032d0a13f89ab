// The companion tools' command lines as a user types them: option errors in
// getopt's own words, refusals before any input is read, the layout an output
// name sets, the default names of inputs in dotted folders, and the demo's
// synthesizer taking no option for a file name.
#include <gtest/gtest.h>

#include <cmath>

#include "run.h"

namespace {

constexpr std::size_t kRecord = 1024 + 8192;

Outcome Pack(const std::vector<std::string>& args, const fs::path& dir, const std::function<void()>& inChild = {}) {
    return Run(OMBRISK_PACK_BIN, args, dir, inChild);
}

// The three lines a wrong command line prints, the first saying what is wrong.
std::string Wrong(const std::string& tool, const std::string& what) {
    const std::string operands = tool == "ombrisk-pack" ? "INPUT..." : "PACKED...";
    return tool + ": " + what + "\nusage: " + tool + " [OPTIONS] " + operands + "\nTry '" + tool +
           " --help' for more.\n";
}

// A tone of n samples, each byte a signed sample.
std::vector<uint8_t> Tone(std::size_t n) {
    std::vector<uint8_t> v(n);
    for (std::size_t i = 0; i < n; i++)
        v[i] = static_cast<uint8_t>(static_cast<int8_t>(std::lround(90 * std::sin(i * 0.05) + 20 * std::sin(i * 0.9))));
    return v;
}

// An 8-bit mono PCM WAV holding the signed samples of raw.
std::vector<uint8_t> Wav(const std::vector<uint8_t>& raw, uint32_t rate) {
    std::vector<uint8_t> f;
    auto text = [&](const char* t) {
        for (int i = 0; i < 4; i++) f.push_back(static_cast<uint8_t>(t[i]));
    };
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; i++) f.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    const uint32_t bytes = static_cast<uint32_t>(raw.size());
    text("RIFF"), put(36 + bytes, 4), text("WAVE"), text("fmt "), put(16, 4), put(1, 2), put(1, 2);
    put(rate, 4), put(rate, 4), put(1, 2), put(8, 2), text("data"), put(bytes, 4);
    for (uint8_t b : raw) f.push_back(static_cast<uint8_t>(b ^ 0x80));  // WAV's 8-bit samples are unsigned
    return f;
}

struct OptionCase {
    const char* tool;
    std::vector<std::string> args;
    std::string what;  // the first line after the tool's name, as getopt words it
};

class OptionErrors : public ::testing::TestWithParam<OptionCase> {};

// The folder holds song.sam and good.vcs; a wrong option changes nothing.
TEST_P(OptionErrors, SayWhatGetoptSays) {
    const OptionCase& c = GetParam();
    if (std::string(c.what).find("doesn't allow an argument") != std::string::npos)
        OMBRISK_POSIX_ONLY("mingw-w64's getopt_long says \"requires an argument\" for a value given to a switch");
    Scratch s;
    WriteFile(s / "song.sam", Tone(1000));
    WriteFile(s / "good.vcs", std::vector<uint8_t>(kRecord, 1));
    const auto before = Listing(s.dir());
    const std::string tool = c.tool;
    Outcome o = ::Run(tool == "ombrisk-pack" ? OMBRISK_PACK_BIN : OMBRISK_UNPACK_BIN, c.args, s.dir());
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, Wrong(tool, c.what));
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(Listing(s.dir()), before);
}

INSTANTIATE_TEST_SUITE_P(
    BothTools, OptionErrors,
    ::testing::Values(
        OptionCase{"ombrisk-pack", {"song.sam", "--filter=1"}, "option '--filter' doesn't allow an argument"},
        OptionCase{"ombrisk-pack", {"song.sam", "--force=yes"}, "option '--force' doesn't allow an argument"},
        OptionCase{"ombrisk-pack", {"--compare=x", "song.sam"}, "option '--compare' doesn't allow an argument"},
        OptionCase{"ombrisk-pack", {"song.sam", "--fil=1"}, "option '--filter' doesn't allow an argument"},
        OptionCase{"ombrisk-pack", {"song.sam", "--foo"}, "unrecognized option '--foo'"},
        OptionCase{"ombrisk-pack", {"song.sam", "--foo=bar"}, "unrecognized option '--foo=bar'"},
        OptionCase{"ombrisk-pack", {"song.sam", "--f"}, "option '--f' is ambiguous; possibilities: '--filter' '--force'"},
        OptionCase{"ombrisk-pack", {"song.sam", "-x"}, "invalid option -- 'x'"},
        OptionCase{"ombrisk-pack", {"--quiet", "-xq", "song.sam"}, "invalid option -- 'x'"},
        OptionCase{"ombrisk-pack", {"song.sam", "--output"}, "option '--output' requires an argument"},
        OptionCase{"ombrisk-pack", {"song.sam", "--out"}, "option '--out' is ambiguous; possibilities: '--output' '--output-dir'"},
        OptionCase{"ombrisk-pack", {"song.sam", "--layout"}, "option '--layout' requires an argument"},
        OptionCase{"ombrisk-pack", {"song.sam", "-qo"}, "option requires an argument -- 'o'"},
        OptionCase{"ombrisk-unpack", {"good.vcs", "--force=yes"}, "option '--force' doesn't allow an argument"},
        OptionCase{"ombrisk-unpack", {"good.vcs", "--quiet=1"}, "option '--quiet' doesn't allow an argument"},
        OptionCase{"ombrisk-unpack", {"good.vcs", "--filter=1"}, "unrecognized option '--filter=1'"},
        OptionCase{"ombrisk-unpack", {"good.vcs", "-z"}, "invalid option -- 'z'"},
        OptionCase{"ombrisk-unpack", {"good.vcs", "--compare"}, "option '--compare' requires an argument"},
        OptionCase{"ombrisk-unpack", {"good.vcs", "-n"}, "option requires an argument -- 'n'"},
        // An empty name (a script's variable left unset) is no name, not "none":
        // taken for none, -f would replace the files beside the inputs.
        OptionCase{"ombrisk-pack", {"-f", "--output-dir=", "song.sam"}, "--output-dir: the name is empty"},
        OptionCase{"ombrisk-pack", {"-f", "-o", "", "song.sam"}, "--output: the name is empty"},
        OptionCase{"ombrisk-pack", {"-f", "--output=", "song.sam"}, "--output: the name is empty"},
        OptionCase{"ombrisk-pack", {"-f", "song.sam", "--wav="}, "--wav: the name is empty"},
        OptionCase{"ombrisk-pack", {"-f", "song.sam", "--sap", ""}, "--sap: the name is empty"},
        OptionCase{"ombrisk-unpack", {"-f", "--output-dir=", "good.vcs"}, "--output-dir: the name is empty"},
        OptionCase{"ombrisk-unpack", {"-f", "good.vcs", "-o", ""}, "--output: the name is empty"},
        OptionCase{"ombrisk-unpack", {"good.vcs", "-c", ""}, "--compare: the name is empty"}),
    // The tool and its options spelt out: "ombrisk-pack song.sam --f" becomes PackF.
    [](const ::testing::TestParamInfo<OptionCase>& info) {
        std::string name = std::string(info.param.tool) == "ombrisk-pack" ? "Pack" : "Unpack";
        for (const std::string& a : info.param.args)
            if (a[0] == '-') name += Identifier(a);
        return name;
    });

// Standard input is a pipe holding a sample: a refused command line must
// leave every byte of it unread, and the folder as it was.
TEST(Effort, OutsideOneToThreeIsRefusedBeforeAnyInputIsRead) {
    Scratch s;
    WriteFile(s / "song.sam", Tone(5000));
    const auto before = Listing(s.dir());
    const std::vector<uint8_t> sample = Tone(3000);
#ifndef _WIN32  // standard input from a pipe set up in the child: POSIX only
    for (const char* value : {"0", "4", "-1", "99", "", "2x", " 2", "+2", "1.5", "0x2", "18446744073709551618"}) {
        for (bool joined : {true, false}) {
            std::vector<std::string> args{"-", "song.sam"};
            if (joined)
                args.push_back(std::string("--effort=") + value);
            else
                args.insert(args.end(), {"--effort", value});
            int pipefd[2];
            ASSERT_EQ(pipe(pipefd), 0);
            ASSERT_EQ(write(pipefd[1], sample.data(), sample.size()), static_cast<ssize_t>(sample.size()));
            close(pipefd[1]);
            const int from = pipefd[0];
            Outcome o = Pack(args, s.dir(), [from] { dup2(from, 0); });
            EXPECT_EQ(o.status, 2) << "'" << value << "'";
            EXPECT_EQ(o.err, Wrong("ombrisk-pack", std::string("effort must be 1, 2 or 3: ") + value)) << value;
            EXPECT_EQ(o.out, "") << value;
            std::vector<uint8_t> left(sample.size() + 1);
            EXPECT_EQ(read(from, left.data(), left.size()), static_cast<ssize_t>(sample.size())) << "input was read: " << value;
            close(from);
            EXPECT_EQ(Listing(s.dir()), before) << value;
        }
    }
#endif
    // The ends of the range are taken.
    for (const char* value : {"1", "3"}) {
        Outcome o = Pack({"song.sam", "-f", "--effort", value}, s.dir());
        EXPECT_EQ(o.status, 0) << value << ": " << o.err;
        EXPECT_EQ(fs::file_size(s / "song.vcs"), kRecord) << value;
    }
}

// Decoders know a packed file's layout only by its extension: an output
// named .vce or .vcs, in any case, is written in that layout; any other name
// takes --layout, or the default (straight).
TEST(OutputName, SetsTheLayoutItsExtensionNames) {
    Scratch s;
    WriteFile(s / "song.sam", Tone(40000));
    ASSERT_EQ(Pack({"song.sam"}, s.dir()).status, 0);
    ASSERT_EQ(Pack({"song.sam", "--layout", "interleaved"}, s.dir()).status, 0);
    const std::vector<uint8_t> straight = ReadFile(s / "song.vcs");
    const std::vector<uint8_t> interleaved = ReadFile(s / "song.vce");
    ASSERT_EQ(straight.size(), 2 * kRecord);
    ASSERT_FALSE(straight == interleaved);
    const struct {
        std::vector<std::string> options;
        const char* out;  // "-" standard output
        bool interleaved;
    } cases[] = {
        {{}, "x.vce", true},
        {{}, "X.VCE", true},
        {{}, "x.vcs", false},
        {{"--layout", "straight"}, "x.VcS", false},
        {{"--layout=interleaved"}, "x.vce", true},
        {{}, "x.bin", false},
        {{"--layout", "interleaved"}, "x.bin", true},
        {{"--layout", "interleaved"}, "-", true},
        {{}, "-", false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"song.sam", "-o", c.out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        Outcome o = Pack(args, s.dir());
        ASSERT_EQ(o.status, 0) << c.out << ": " << o.err;
        const std::string name = c.out;
        const std::vector<uint8_t> got = name == "-" ? std::vector<uint8_t>(o.out.begin(), o.out.end()) : ReadFile(s / name);
        EXPECT_TRUE(got == (c.interleaved ? interleaved : straight)) << c.out << " " << ::testing::PrintToString(c.options);
        if (name != "-") fs::remove(s / name);
    }
}

// The extension of an input is its file name's last dot on, never a dot in a
// folder's name nor the leading dot of a hidden file.
TEST(DefaultName, ReplacesOnlyTheFileNamesExtension) {
#ifdef OMBRISK_SNDFILE
    const bool audioFiles = true;
#else
    const bool audioFiles = false;
#endif
    const struct {
        const char* input;
        const char* output;
        bool audio;  // a WAV: only a build with libsndfile reads it
        std::vector<std::string> options;
    } cases[] = {
        {"take.2/song.sam", "take.2/song.vcs", false, {}},
        {"take.2/.song.sam", "take.2/.song.vcs", false, {}},
        {"./take.2/song.SAM", "./take.2/song.vce", false, {"--layout", "interleaved"}},
        {"take.2/song", "take.2/song.vcs", true, {}},
        {"take.2/song.wav", "take.2/song.vcs", true, {}},
        {"take.2/song.wav", "take.2/song.vce", true, {"--layout=interleaved"}},
        {"take.2/.song", "take.2/.song.vcs", true, {}},
        {"take.2/v1.0/song", "take.2/v1.0/song.vcs", true, {}},
#ifdef _WIN32
        // On Windows a backslash splits a name as a slash does.
        {"take.2\\song.sam", "take.2\\song.vcs", false, {}},
        {"take.2\\.song.sam", "take.2\\.song.vcs", false, {}},
        {"take.2\\song", "take.2\\song.vcs", false, {"--raw"}},
        {"take.2\\.song", "take.2\\.song.vcs", false, {"--raw"}},
        {"take.2/v1.0\\song", "take.2/v1.0\\song.vcs", false, {"--raw"}},
#else
        // Elsewhere it is a character of the file's own name.
        {"take.2\\song", "take.vcs", false, {"--raw"}},
#endif
    };
    const std::vector<uint8_t> tone = Tone(3000);
    for (const auto& c : cases) {
        if (c.audio && !audioFiles) continue;
        Scratch s;
        const fs::path input = s / c.input;
        fs::create_directories(input.parent_path());
        WriteFile(input, c.audio ? Wav(tone, 8000) : tone);
        std::vector<std::string> args{c.input};
        args.insert(args.end(), c.options.begin(), c.options.end());
        Outcome o = Pack(args, s.dir());
        ASSERT_EQ(o.status, 0) << c.input << ": " << o.err;
        EXPECT_EQ(Listing(input.parent_path()),
                  (std::map<std::string, std::intmax_t>{{input.filename().string(), static_cast<std::intmax_t>(fs::file_size(input))},
                                                        {fs::path(c.output).filename().string(), kRecord}}))
            << c.input;
        EXPECT_TRUE(fs::exists(s / c.output)) << c.input << " -> " << c.output;
    }
}

// --output-dir takes the folder with or without separators at its end, and
// each input's own name only: never a folder of the input's name inside it
// (out/sub exists here to catch one), in both tools. On Windows a backslash
// separates as a slash does, in the folder and in the input.
TEST(OutputDir, TakesTheInputsOwnNameWhateverSeparatesIt) {
    const struct {
        const char* dir;
        const char* input;  // a.sam in sub
    } cases[] = {
        {"out", "sub/a.sam"},
        {"out/", "sub/a.sam"},
        {"out//", "./sub/a.sam"},
#ifdef _WIN32
        {"out\\", "sub/a.sam"},
        {"out", "sub\\a.sam"},
        {".\\out\\", "sub\\a.sam"},
        {"out/", ".\\sub/a.sam"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("--output-dir=") + c.dir + " " + c.input);
        Scratch s;
        fs::create_directories(s / "sub");
        fs::create_directories(s / "out" / "sub");
        WriteFile(s / "sub" / "a.sam", Tone(3000));
        Outcome o = Pack({std::string("--output-dir=") + c.dir, c.input, "-q"}, s.dir());
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(Listing(s / "out"), (std::map<std::string, std::intmax_t>{{"a.vcs", kRecord}, {"sub", -1}}));
        fs::copy_file(s / "out" / "a.vcs", s / "sub" / "a.vcs");
        std::string packed = c.input;
        packed.replace(packed.size() - 4, 4, ".vcs");
        o = Unpack({std::string("--output-dir=") + c.dir, packed, "-q"}, s.dir());
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(Listing(s / "out"),
                  (std::map<std::string, std::intmax_t>{{"a.vcs", kRecord}, {"a.sap", 32768}, {"sub", -1}}));
        EXPECT_TRUE(Listing(s / "out" / "sub").empty());
    }
}

// The demo's synthesizer takes no options: one that looks like one gets the
// usage text, never a file of that name.
TEST(Synth, AnArgumentLikeAnOptionGetsTheUsageText) {
    OMBRISK_POSIX_ONLY("ombrisk-synth's standard output is in text mode on Windows (each line ends in 13 10)");
    const std::string usage = "usage: ombrisk-synth OUTPUT [SECONDS] [tune|noise|music]\n";
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"--help"}, 0}, {{"-h"}, 0}, {{"out.sam", "-h"}, 0}, {{"-x"}, 2}, {{"--version"}, 2},
        {{"-"}, 2},      {{"out.sam", "-1"}, 2}, {{"out.sam", "1", "--noise"}, 2}, {{"-o", "out.sam"}, 2}, {{}, 2},
    };
    for (const auto& c : cases) {
        Scratch s;
        Outcome o = ::Run(OMBRISK_SYNTH, c.args, s.dir());
        const std::string what = ::testing::PrintToString(c.args);
        EXPECT_EQ(o.status, c.status) << what;
        const std::string& text = c.status == 0 ? o.out : o.err;
        EXPECT_EQ(text.rfind(usage, 0), 0u) << what << ": " << text;
        EXPECT_EQ(c.status == 0 ? o.err : o.out, "") << what;
        EXPECT_TRUE(Listing(s.dir()).empty()) << what;
    }
    // A file name and a length: 22050 samples a second.
    Scratch s;
    Outcome o = ::Run(OMBRISK_SYNTH, {"out.sam", "0.5", "noise"}, s.dir());
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(Listing(s.dir()), (std::map<std::string, std::intmax_t>{{"out.sam", 11025}}));
}

}  // namespace
