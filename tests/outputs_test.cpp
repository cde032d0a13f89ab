// Where both companion tools put their results when the world is hostile:
// one file under two spellings, two writers racing for one name, runs killed
// outright, names at the length limit, a standard output that is closed or
// full or a descriptor of the caller's, workers stopped with their parent,
// and a forced replacement that keeps the file's permissions and reaches
// the disk before it takes the name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "records.h"
#include "run.h"
#include "watch.h"

namespace {

constexpr std::size_t kChunk = 32768;

Outcome Pack(const std::vector<std::string>& args, const fs::path& dir, const std::function<void()>& inChild = {}) {
    return Run(OMBRISK_PACK_BIN, args, dir, inChild);
}

// A sample that is not silence, seed choosing its pattern.
std::vector<uint8_t> Sample(std::size_t n, unsigned seed = 1) {
    std::vector<uint8_t> v(n);
    uint32_t r = seed;
    for (std::size_t i = 0; i < n; i++) {
        r = r * 1103515245u + 12345u;
        v[i] = static_cast<uint8_t>(static_cast<int>((i * seed) % 97) - 48 + static_cast<int>((r >> 16) % 7));
    }
    return v;
}

// Every file in a folder with its bytes (a link shows where it leads).
std::map<std::string, std::vector<uint8_t>> Contents(const fs::path& dir) {
    std::map<std::string, std::vector<uint8_t>> m;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(e.path(), dir).string();
        if (fs::is_symlink(e.symlink_status())) {
            const std::string to = fs::read_symlink(e.path()).string();
            m[name + " ->"] = std::vector<uint8_t>(to.begin(), to.end());
        } else if (e.is_regular_file()) {
            m[name] = ReadFile(e.path());
        } else {
            m[name + "/"] = {};
        }
    }
    return m;
}

// In the child: standard input read from the file, or standard output
// appended to it (as the shell's < and >> do), or closed, or full.
std::function<void()> Stdin(const fs::path& p) {
    return [p] { dup2(open(p.c_str(), O_RDONLY), 0); };
}
std::function<void()> AppendTo(const fs::path& p, int fd) {
    return [p, fd] { dup2(open(p.c_str(), O_WRONLY | O_APPEND), fd); };
}
void StdoutClosed() { close(1); }
void StdoutFull() { dup2(open("/dev/full", O_WRONLY), 1); }
void StderrClosed() { close(2); }
void StderrFull() { dup2(open("/dev/full", O_WRONLY), 2); }
void StdinClosed() { close(0); }

std::string Str(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// One file under two names, or an output that is an input: refused before
// anything is written, whatever the spelling.
struct Spelling {
    const char* what;
    std::vector<std::string> args;  // "@/" stands for the folder's absolute path
    void (*setup)(const Scratch&);
    std::function<void()> (*redirect)(const Scratch&);
};

class OneFileTwoNames : public ::testing::TestWithParam<Spelling> {};

TEST_P(OneFileTwoNames, IsRefusedAndNothingChanges) {
    const Spelling& c = GetParam();
    Scratch s;
    WriteFile(s / "orig.sam", Sample(5000));
    fs::create_directory(s / "sub");
    if (c.setup) c.setup(s);
    std::vector<std::string> args;
    for (std::string a : c.args) args.push_back(a.rfind("@/", 0) == 0 ? (s.dir() / a.substr(2)).string() : a);
    const auto before = Contents(s.dir());
    Outcome o = Pack(args, s.dir(), c.redirect ? c.redirect(s) : std::function<void()>{});
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.err.find("is the same file as"), std::string::npos) << o.err;
    EXPECT_TRUE(Contents(s.dir()) == before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OneFileTwoNames,
    ::testing::Values(
        Spelling{"preview is the packed file with a dot", {"orig.sam", "-o", "x.vcs", "--sap", "./x.vcs"}, nullptr, nullptr},
        Spelling{"preview is the packed file by its full path", {"orig.sam", "-o", "x.vcs", "--wav", "@/x.vcs"}, nullptr, nullptr},
        Spelling{"preview is the packed file through a folder and back",
                 {"orig.sam", "-o", "x.vcs", "--sap", "sub/../x.vcs"}, nullptr, nullptr},
        Spelling{"preview is a dangling link to the packed file",
                 {"orig.sam", "-o", "x.vcs", "--sap", "./link"},
                 [](const Scratch& s) { fs::create_symlink("x.vcs", s / "link"); }, nullptr},
        Spelling{"forced preview is the existing packed file spelled otherwise",
                 {"orig.sam", "-f", "-o", "sub/../x.vcs", "--sap", "x.vcs"},
                 [](const Scratch& s) { WriteText(s / "x.vcs", "old"); }, nullptr},
        Spelling{"preview is standard input",
                 {"-", "-f", "--sap", "orig.sam"}, nullptr,
                 [](const Scratch& s) { return Stdin(s / "orig.sam"); }},
        Spelling{"packed file is standard input",
                 {"-", "-f", "-o", "./orig.sam"}, nullptr,
                 [](const Scratch& s) { return Stdin(s / "orig.sam"); }},
        Spelling{"standard output appends to the input",
                 {"orig.sam", "-f", "-o", "-"}, nullptr,
                 [](const Scratch& s) { return AppendTo(s / "orig.sam", 1); }},
        Spelling{"packed file is a later input",
                 {"-f", "orig.sam", "orig.vcs"},
                 [](const Scratch& s) { WriteFile(s / "orig.vcs", Sample(100, 3)); }, nullptr}),
    [](const auto& info) { return Identifier(info.param.what); });

// Two inputs of one run whose outputs are one file: the first keeps it, the
// second fails naming it, forced or not, one at a time or at once.
struct Shared {
    bool pack;
    std::vector<std::string> args;
    const char* message;
};

class TwoInputsOneOutput : public ::testing::TestWithParam<Shared> {};

TEST_P(TwoInputsOneOutput, TheSecondFailsNamingTheFirst) {
    const Shared& c = GetParam();
    Scratch s, alone;
    WriteFile(s / "song.sam", Sample(kChunk + 10, 1));
    WriteFile(s / "song.SAM", Sample(kChunk + 10, 5));
    WriteFile(s / "a.vce", Records(1));
    WriteFile(s / "a.vcs", Records(2));
    Outcome o = c.pack ? Pack(c.args, s.dir()) : Unpack(c.args, s.dir());
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    if (c.pack) {
        WriteFile(alone / "song.sam", Sample(kChunk + 10, 1));
        ASSERT_EQ(Pack({"song.sam"}, alone.dir()).status, 0);
        EXPECT_TRUE(ReadFile(s / "song.vcs") == ReadFile(alone / "song.vcs"));
    } else {
        EXPECT_TRUE(ReadFile(s / "a.sap") == Decoding(1));
    }
    EXPECT_EQ(Listing(s.dir()).size(), 5u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TwoInputsOneOutput,
    ::testing::Values(Shared{true, {"song.sam", "song.SAM"}, "ombrisk-pack: song.vcs: is also the output of song.sam"},
                      Shared{true, {"-f", "song.sam", "./song.SAM"}, "ombrisk-pack: ./song.vcs: is also the output of song.sam"},
                      Shared{true, {"-j", "2", "song.sam", "song.SAM"}, "ombrisk-pack: song.vcs: is also the output of song.sam"},
                      Shared{true, {"-f", "-j", "2", "song.sam", "song.SAM"}, "ombrisk-pack: song.vcs: is also the output of song.sam"},
                      Shared{false, {"a.vce", "a.vcs"}, "ombrisk-unpack: a.sap: is also the output of a.vce"},
                      Shared{false, {"-f", "a.vce", "./a.vcs"}, "ombrisk-unpack: ./a.sap: is also the output of a.vce"}),
    [](const auto& info) { return std::to_string(info.index); });

// Two inputs whose outputs are both standard output under other names (links
// to /dev/stdout and /proc/self/fd/1, or "-"): the first writes it, the
// second fails naming the first, and standard output holds the first's
// bytes alone.
TEST(Outputs, TwoNamesOfStandardOutputAreOneOutput) {
    const struct {
        bool pack;
        std::vector<std::string> args;  // x.* is also on standard input
        const char* message;
    } cases[] = {
        {true, {"x.sam", "y.sam"}, "ombrisk-pack: y.vcs: is also the output of x.sam\n"},
        {true, {"-j", "2", "x.sam", "y.sam"}, "ombrisk-pack: y.vcs: is also the output of x.sam\n"},
        {true, {"-", "y.sam"}, "ombrisk-pack: y.vcs: is also the output of -\n"},
        {false, {"x.vce", "y.vce"}, "ombrisk-unpack: y.sap: is also the output of x.vce\n"},
        {false, {"--layout=interleaved", "-", "y.vce"}, "ombrisk-unpack: y.sap: is also the output of -\n"},
    };
    for (const auto& c : cases) {
        Scratch s, alone;
        for (const Scratch* d : {&s, &alone}) {
            WriteFile(*d / "x.sam", Sample(5000, 1));
            WriteFile(*d / "y.sam", Sample(5000, 2));
            WriteFile(*d / "x.vce", Records(1));
            WriteFile(*d / "y.vce", Records(2));
        }
        fs::create_symlink("/dev/stdout", s / (c.pack ? "x.vcs" : "x.sap"));
        fs::create_symlink("/proc/self/fd/1", s / (c.pack ? "y.vcs" : "y.sap"));
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "-q");
        const fs::path in = s / (c.pack ? "x.sam" : "x.vce");
        Outcome o = c.pack ? Pack(args, s.dir(), Stdin(in)) : Unpack(args, s.dir(), Stdin(in));
        Outcome ref = c.pack ? Pack({"x.sam", "-o", "ref"}, alone.dir()) : Unpack({"x.vce", "-o", "ref"}, alone.dir());
        ASSERT_EQ(ref.status, 0) << ref.err;
        EXPECT_EQ(o.status, 1) << c.args[0];
        EXPECT_EQ(o.err, c.message) << c.args[0];
        EXPECT_TRUE(o.out == Str(ReadFile(alone / "ref"))) << c.args[0] << ": " << o.out.size() << " bytes";
    }
}

// A packing whose input is a FIFO: it opens its output, then waits for the
// samples, for as long as the test keeps the FIFO open.
struct Held {
    Started run;
    int feed = -1;

    Held(const Scratch& s, std::vector<std::string> args, Temporaries t) {
        EXPECT_EQ(mkfifo((s / "held.sam").c_str(), 0600), 0);
        args.insert(args.begin(), "held.sam");
        run = Start(OMBRISK_PACK_BIN, args, s.dir(), With(t));
        feed = open((s / "held.sam").c_str(), O_WRONLY);  // once the tool reads it
        const std::vector<uint8_t> chunk = Sample(kChunk);
        EXPECT_EQ(write(feed, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
    }
    // The samples end: the run goes on to its end.
    Outcome End() {
        close(feed);
        return run.Finish();
    }
};

// Another writer puts its file at the name while this one works: this one
// fails, and the other's file stays, whichever temporary this one writes.
TEST(Outputs, TwoWritersOneWinner) {
    for (Temporaries t : {Temporaries::Unnamed, Temporaries::Named}) {
        Scratch s;
        WriteFile(s / "b.vce", Records(1));
        Held first(s, {"-o", "out.sap"}, t);
        ASSERT_TRUE(WaitWriting(first.run.pid, s.dir(), {"held.sam"})) << ToString(t);
        Outcome second = Unpack({"b.vce", "-o", "out.sap"}, s.dir());
        EXPECT_EQ(second.status, 0) << second.err;
        Outcome o = first.End();
        EXPECT_EQ(o.status, 1) << ToString(t);
        EXPECT_NE(o.err.find("ombrisk-pack: out.sap: already exists"), std::string::npos) << ToString(t) << ": " << o.err;
        EXPECT_TRUE(ReadFile(s / "out.sap") == Decoding(1)) << ToString(t);
        EXPECT_EQ(Listing(s.dir()).size(), 3u) << ToString(t);
    }
}

// Killed outright mid-file: nothing of the new file is left, and a file it
// was to replace is as it was. Where the temporary has a name (no unnamed
// files there, or the portable build), that name alone is left.
TEST(Outputs, KilledOutrightLeavesNothing) {
    for (Temporaries t : {Temporaries::Unnamed, Temporaries::Named})
        for (bool replacing : {false, true}) {
            Scratch s;
            const bool unnamed = t == Temporaries::Unnamed && UnnamedFilesIn(s.dir());
            if (replacing) WriteText(s / "held.vcs", "old");
            Held held(s, {"-f"}, t);
            const std::string what = std::string(ToString(t)) + (replacing ? ", replacing" : ", new");
            ASSERT_TRUE(WaitWriting(held.run.pid, s.dir(), {"held.sam", "held.vcs"})) << what;
            kill(held.run.pid, SIGKILL);
            held.End();
            std::map<std::string, std::intmax_t> left = Listing(s.dir());
            if (!unnamed) {
                const auto temp = std::find_if(left.begin(), left.end(),
                                               [](const auto& e) { return e.first.rfind(".ombrisk-", 0) == 0; });
                ASSERT_NE(temp, left.end()) << what;
                left.erase(temp);
            }
            auto want = std::map<std::string, std::intmax_t>{{"held.sam", -1}};
            if (replacing) want["held.vcs"] = 3;
            EXPECT_EQ(left, want) << what;
            if (replacing) {
                EXPECT_EQ(Str(ReadFile(s / "held.vcs")), "old") << what;
            }
        }
}

// Names up to the filesystem's limit of 255 bytes, new or replaced, whichever
// temporary is written: the temporary's name is not the output's lengthened.
TEST(Outputs, NamesUpToTheLimit) {
    for (Temporaries t : {Temporaries::Unnamed, Temporaries::Named})
        for (std::size_t length : {242, 250, 255})
            for (bool replacing : {false, true}) {
                Scratch s;
                WriteFile(s / "a.vce", Records(1));
                const std::string name = std::string(length - 4, 'n') + ".sap";
                if (replacing) WriteText(s / name, "old");
                Outcome o = Unpack({"a.vce", "-f", "-o", name}, s.dir(), With(t));
                const std::string what = std::string(ToString(t)) + ", " + std::to_string(length) + (replacing ? ", replacing" : "");
                EXPECT_EQ(o.status, 0) << what << ": " << o.err;
                EXPECT_TRUE(ReadFile(s / name) == Decoding(1)) << what;
                EXPECT_EQ(Listing(s.dir()).size(), 2u) << what;
            }
}

// Whole names up to the system's limit of 4095 bytes, new or replaced,
// whichever temporary is written: a temporary beside a name that fits fits
// too, its name shortened where the folder leaves little room.
TEST(Outputs, PathsUpToTheLimit) {
    for (Temporaries t : {Temporaries::Unnamed, Temporaries::Named})
        for (std::size_t length : {4087, 4095})
            for (bool replacing : {false, true}) {
                Scratch s;
                WriteFile(s / "t.sam", Sample(1000));
                ASSERT_EQ(Pack({"-q", "t.sam"}, s.dir()).status, 0);
                // Folders of up to 200 bytes down to "/t.vcs" from the limit.
                std::string folder = s.dir().string();
                for (std::size_t left; (left = length - 6 - folder.size()) > 0;) {
                    std::size_t step = std::min<std::size_t>(left - 1, 200);
                    if (left - 1 - step == 1) step--;  // never a last folder of no name
                    folder += '/';
                    folder.append(step, 'd');
                }
                ASSERT_EQ(folder.size() + 6, length);
                fs::create_directories(folder);
                if (replacing) WriteText(folder + "/t.vcs", "old");
                Outcome o = Pack({"-q", "-f", "--output-dir=" + folder, "t.sam"}, s.dir(), With(t));
                const std::string what = std::string(ToString(t)) + ", " + std::to_string(length) + (replacing ? ", replacing" : "");
                EXPECT_EQ(o.status, 0) << what << ": " << o.err.substr(o.err.size() - std::min<std::size_t>(o.err.size(), 80));
                EXPECT_TRUE(ReadFile(folder + "/t.vcs") == ReadFile(s / "t.vcs")) << what;
                std::size_t files = 0;
                for (const auto& e : fs::directory_iterator(folder)) files += e.is_regular_file();
                EXPECT_EQ(files, 1u) << what;
            }
}

// A lost output is a failed file, never status 0: standard output closed or
// full, for the samples or for the measurement, and standard error for the
// measurement that goes there beside samples or records on standard output
// (its message is lost with it). A closed standard input is said to be
// closed, not read as empty. Nothing is left behind.
struct Lost {
    bool pack;
    std::vector<std::string> args;
    void (*stdout)();
    const char* message;  // nullptr: standard error is the one lost
};

class LostStandardOutput : public ::testing::TestWithParam<Lost> {};

TEST_P(LostStandardOutput, FailsTheFile) {
    const Lost& c = GetParam();
    Scratch s;
    WriteFile(s / "a.vce", Records(2));
    WriteFile(s / "song.sam", Sample(kChunk + 5));
    const auto before = Contents(s.dir());
    Outcome o = c.pack ? Pack(c.args, s.dir(), c.stdout) : Unpack(c.args, s.dir(), c.stdout);
    EXPECT_EQ(o.status, 1) << o.err;
    if (c.message != nullptr) {
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    }
    EXPECT_TRUE(Contents(s.dir()) == before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LostStandardOutput,
    ::testing::Values(Lost{false, {"a.vce", "-o", "-"}, StdoutClosed, "ombrisk-unpack: standard output: is closed"},
                      Lost{false, {"a.vce", "-o", "/dev/stdout"}, StdoutClosed, "ombrisk-unpack: /dev/stdout: is closed"},
                      Lost{false, {"a.vce", "-o", "-"}, StdoutFull, "ombrisk-unpack: standard output: write failed"},
                      Lost{false, {"a.vce", "-c", "song.sam"}, StdoutClosed, "ombrisk-unpack: standard output: is closed"},
                      Lost{false, {"a.vce", "-c", "song.sam"}, StdoutFull, "ombrisk-unpack: standard output: write failed"},
                      Lost{true, {"song.sam", "-o", "-"}, StdoutClosed, "ombrisk-pack: standard output: is closed"},
                      Lost{true, {"song.sam", "-o", "-"}, StdoutFull, "ombrisk-pack: standard output: write failed"},
                      Lost{true, {"song.sam", "-c"}, StdoutClosed, "ombrisk-pack: standard output: is closed"},
                      Lost{true, {"song.sam", "-c"}, StdoutFull, "ombrisk-pack: standard output: write failed"},
                      Lost{false, {"a.vce", "-c", "song.sam", "-o", "-"}, StderrFull, nullptr},
                      Lost{false, {"a.vce", "-c", "song.sam", "-o", "-"}, StderrClosed, nullptr},
                      Lost{true, {"song.sam", "-c", "-o", "-"}, StderrFull, nullptr},
                      Lost{true, {"song.sam", "-c", "-o", "-"}, StderrClosed, nullptr},
                      Lost{false, {"-", "-o", "x.sap"}, StdinClosed, "ombrisk-unpack: standard input: is closed"},
                      Lost{false, {"a.vce", "-c", "-"}, StdinClosed, "ombrisk-unpack: standard input: is closed"},
                      Lost{true, {"-", "-o", "x.vcs"}, StdinClosed, "ombrisk-pack: standard input: is closed"},
                      Lost{true, {"/dev/stdin", "-o", "x.vcs"}, StdinClosed, "ombrisk-pack: standard input: is closed"}),
    [](const auto& info) { return std::to_string(info.index); });

// A name that is one of the caller's open descriptors is written through it:
// into the pipe it is, or appended to the file the shell opened with >>.
TEST(Outputs, OwnDescriptorsAreWrittenThrough) {
    struct Case {
        const char* name;
        int fd;  // the descriptor the caller opens on log, or -1: standard output stays the pipe
    };
    for (const Case& c : {Case{"/dev/stdout", -1}, Case{"/dev/fd/1", -1}, Case{"/proc/self/fd/1", -1},
                          Case{"/dev/stdout", 1}, Case{"/dev/fd/5", 5}, Case{"/proc/self/fd/5", 5}}) {
        Scratch s;
        WriteFile(s / "a.vce", Records(1));
        WriteText(s / "log", "head");
        Outcome o = Unpack({"a.vce", "-q", "-o", c.name}, s.dir(), c.fd < 0 ? std::function<void()>{} : AppendTo(s / "log", c.fd));
        const std::string what = std::string(c.name) + (c.fd < 0 ? " into a pipe" : " appended to a file");
        EXPECT_EQ(o.status, 0) << what << ": " << o.err;
        const std::string decoding = Str(Decoding(1));
        EXPECT_TRUE(o.out == (c.fd < 0 ? decoding : "")) << what;
        EXPECT_TRUE(Str(ReadFile(s / "log")) == (c.fd < 0 ? "head" : "head" + decoding)) << what;
        EXPECT_EQ(Listing(s.dir()).size(), 2u) << what;
    }
}

// A run that writes records or samples to standard output, under any name,
// puts every -c line on standard error: standard output holds exactly what a
// run without -c writes into a named file, and each file measured has its
// line on standard error.
struct Aside {
    const char* what;
    bool pack;
    std::vector<std::string> args;     // in a folder holding a.sam, t.sam, a.vce; -c is added
    bool tOnStdin;                     // standard input reads t.sam
    std::vector<std::string> written;  // a run that writes into "ref" what standard output must hold
    int measured;                      // the lines -c prints
};

class TextAside : public ::testing::TestWithParam<Aside> {};

TEST_P(TextAside, FromStandardOutputsBytes) {
    const Aside& c = GetParam();
    Scratch s, alone;
    for (const Scratch* d : {&s, &alone}) {
        WriteFile(*d / "a.sam", Sample(5000, 1));
        WriteFile(*d / "t.sam", Sample(kChunk + 7, 2));
        WriteFile(*d / "a.vce", Records(2));
    }
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), c.pack ? "-c" : "-ca.sam");
    std::function<void()> inChild = [&] {
        if (c.tOnStdin) dup2(open((s / "t.sam").c_str(), O_RDONLY), 0);
        dup2(1, 3);  // /dev/fd/3: another descriptor of standard output's pipe
    };
    Outcome o = c.pack ? Pack(args, s.dir(), inChild) : Unpack(args, s.dir(), inChild);
    Outcome ref = c.pack ? Pack(c.written, alone.dir()) : Unpack(c.written, alone.dir());
    ASSERT_EQ(ref.status, 0) << ref.err;
    EXPECT_EQ(o.status, 0) << c.what << ": " << o.err;
    EXPECT_TRUE(o.out == Str(ReadFile(alone / "ref"))) << c.what << ": " << o.out.size() << " bytes on standard output";
    int lines = 0;
    for (std::size_t at = 0; (at = o.err.find("SNR: ", at)) != std::string::npos; at++) lines++;
    EXPECT_EQ(lines, c.measured) << c.what << ": " << o.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextAside,
    ::testing::Values(
        Aside{"another input's line with standard input's records", true, {"-q", "a.sam", "-"}, true, {"-q", "-o", "ref", "t.sam"}, 2},
        Aside{"lines of two jobs with standard input's records", true, {"-q", "-j", "2", "-", "a.sam"}, true, {"-q", "-o", "ref", "t.sam"}, 2},
        Aside{"raw preview on /dev/stdout", true, {"-q", "--sap=/dev/stdout", "a.sam"}, false, {"-q", "--sap=ref", "a.sam"}, 1},
        Aside{"raw preview on /dev/fd/1", true, {"-q", "--sap=/dev/fd/1", "a.sam"}, false, {"-q", "--sap=ref", "a.sam"}, 1},
        Aside{"raw preview on /proc/self/fd/1", true, {"-q", "--sap=/proc/self/fd/1", "a.sam"}, false, {"-q", "--sap=ref", "a.sam"}, 1},
        Aside{"raw preview on a copy of standard output", true, {"-q", "--sap=/dev/fd/3", "a.sam"}, false, {"-q", "--sap=ref", "a.sam"}, 1},
        Aside{"WAV preview on /dev/stdout", true, {"-q", "--wav=/dev/stdout", "a.sam"}, false, {"-q", "--wav=ref", "a.sam"}, 1},
        Aside{"decoding on /dev/fd/1", false, {"-q", "-n", "5000", "-o", "/dev/fd/1", "a.vce"}, false, {"-q", "-n", "5000", "-o", "ref", "a.vce"}, 1},
        Aside{"decoding on a copy of standard output", false, {"-q", "-n", "5000", "-o", "/dev/fd/3", "a.vce"}, false, {"-q", "-n", "5000", "-o", "ref", "a.vce"}, 1}),
    [](const auto& info) { return Identifier(info.param.what); });

// Waits until pid has at least count files open for writing under dir,
// none of them the inputs. False after 20 s, or when pid is gone.
bool WaitWritingFiles(pid_t pid, const fs::path& dir, const std::vector<std::string>& inputs, std::size_t count) {
    for (auto start = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() - start < std::chrono::seconds(20);) {
        std::size_t writing = 0;
        for (const std::string& p : OpenUnder(pid, dir))
            writing += std::find(inputs.begin(), inputs.end(), p) == inputs.end();
        if (writing >= count) return true;
        if (kill(pid, 0) != 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// A packed file and its preview stand or fall together: a preview that
// cannot be completed (a full device, whether the loss shows at a write or
// only at the last flush, a short preview being still in the buffer) leaves
// no packed file in place, and an older one under -f stays as it was.
TEST(Outputs, APreviewLostLeavesNoPackedFile) {
    struct Case {
        std::vector<std::string> args;
        std::size_t samples;
        bool older;  // x.vcs holds "old" before the run
    };
    for (const Case& c : {Case{{"-o", "x.vcs", "--sap=/dev/full"}, 1000, false},
                          Case{{"-f", "-o", "x.vcs", "--sap=/dev/full"}, 1000, true},
                          Case{{"-f", "-o", "x.vcs", "--wav=/dev/full"}, 1000, true},
                          Case{{"-f", "-o", "x.vcs", "--wav=/dev/full"}, 3 * kChunk, true}}) {
        Scratch s;
        WriteFile(s / "a.sam", Sample(c.samples));
        if (c.older) WriteText(s / "x.vcs", "old");
        const auto before = Contents(s.dir());
        std::vector<std::string> args = c.args;
        args.push_back("a.sam");
        Outcome o = Pack(args, s.dir());
        const std::string what = args[1] + " " + args.back() + ", " + std::to_string(c.samples) + " samples";
        EXPECT_EQ(o.status, 1) << what;
        EXPECT_NE(o.err.find("ombrisk-pack: /dev/full: write failed"), std::string::npos) << what << ": " << o.err;
        EXPECT_TRUE(Contents(s.dir()) == before) << what;
    }
}

// A stopping signal that comes while a file's outputs take their names waits
// until both have them: the run ends by the signal with the new packed file
// and its new preview side by side, never one of them alone or beside an
// old other. strace sends the signal at the first call that names a file.
TEST(Signals, NamingThePairIsOneStep) {
    const std::string strace = InPath("strace");
    if (strace.empty()) GTEST_SKIP() << "strace is not installed";
    for (Temporaries t : {Temporaries::Unnamed, Temporaries::Named})
        for (bool replacing : {false, true}) {
            Scratch s, whole;
            for (const Scratch* d : {&s, &whole}) WriteFile(*d / "a.sam", Sample(kChunk + 5));
            ASSERT_EQ(Pack({"-q", "a.sam", "--sap=a.sap"}, whole.dir()).status, 0);
            if (replacing)
                for (const char* old : {"a.vcs", "a.sap"}) WriteText(s / old, "old");
            // strace ends by its tracee's signal: a shell shows the status.
            Outcome o = ::Run("/bin/sh",
                              {"-c", "\"$@\"; echo $?", "sh", strace, "-f", "-qq", "-o", "/dev/null", "-e",
                               "inject=link,linkat,rename,renameat,renameat2:signal=SIGTERM:when=1", OMBRISK_PACK_BIN,
                               "-q", "-f", "a.sam", "--sap=a.sap"},
                              s.dir(), [t] {
                                  const char* was = getenv("ASAN_OPTIONS");
                                  setenv("ASAN_OPTIONS", (std::string(was ? was : "") + ":detect_leaks=0").c_str(), 1);
                                  if (auto inChild = With(t)) inChild();
                              });
            const std::string what = std::string(ToString(t)) + (replacing ? ", replacing" : ", new");
            if (o.err.find("ptrace") != std::string::npos) GTEST_SKIP() << "strace cannot trace here: " << o.err;
            EXPECT_EQ(o.out, std::to_string(128 + SIGTERM) + "\n") << what << ": " << o.err;
            EXPECT_TRUE(Contents(s.dir()) == Contents(whole.dir())) << what;
        }
}

// Either name taken by another writer while the file was packed: neither
// output is put in place, and the other writer's file stays.
TEST(Outputs, ANameTakenMeanwhileLeavesNeitherOutput) {
    for (Temporaries t : {Temporaries::Unnamed, Temporaries::Named})
        for (const char* taken : {"held.sap", "held.vcs"}) {
            Scratch s;
            Held held(s, {"--sap", "held.sap"}, t);
            const std::string what = std::string(ToString(t)) + ", " + taken + " taken";
            ASSERT_TRUE(WaitWritingFiles(held.run.pid, s.dir(), {"held.sam"}, 2)) << what;
            WriteText(s / taken, "other");
            Outcome o = held.End();
            EXPECT_EQ(o.status, 1) << what;
            EXPECT_NE(o.err.find(std::string("ombrisk-pack: ") + taken + ": already exists"), std::string::npos)
                << what << ": " << o.err;
            EXPECT_EQ(Listing(s.dir()), (std::map<std::string, std::intmax_t>{{"held.sam", -1}, {taken, 5}})) << what;
        }
}

// Several files at once, with inputs that wait: every file is packed inside
// the one process (no worker outlives it), and the tool stopped by a signal
// leaves no temporary file of any of them. Killed outright it cannot remove
// named temporaries, so that case is for unnamed files only.
TEST(Jobs, StoppingTheToolStopsEveryFile) {
    for (Temporaries t : {Temporaries::Unnamed, Temporaries::Named})
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
            Scratch s;
            if (sig == SIGKILL && (t == Temporaries::Named || !UnnamedFilesIn(s.dir()))) continue;
            for (const char* f : {"a.sam", "b.sam"}) ASSERT_EQ(mkfifo((s / f).c_str(), 0600), 0);
            Started run = Start(OMBRISK_PACK_BIN, {"-j", "2", "a.sam", "b.sam"}, s.dir(), With(t));
            int feeds[2];
            int n = 0;
            for (const char* f : {"a.sam", "b.sam"}) feeds[n++] = open((s / f).c_str(), O_WRONLY);
            const std::vector<uint8_t> chunk = Sample(kChunk);
            for (int fd : feeds) ASSERT_EQ(write(fd, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
            const std::string what = std::string(ToString(t)) + ", signal " + std::to_string(sig);
            ASSERT_TRUE(WaitWritingFiles(run.pid, s.dir(), {"a.sam", "b.sam"}, 2)) << what;
            EXPECT_TRUE(Children(run.pid).empty()) << what << ": files packed in processes of their own";
            kill(run.pid, sig);
            int ended = 0;
            run.Finish(&ended);
            EXPECT_EQ(ended, sig) << what;
            EXPECT_EQ(Listing(s.dir()), (std::map<std::string, std::intmax_t>{{"a.sam", -1}, {"b.sam", -1}})) << what;
            for (int fd : feeds) close(fd);
        }
}

// Started with a stopping signal ignored (nohup ignores hangups, a shell's
// background job interrupts), the run keeps it ignored: sent while the
// input is half read, it ends nothing, and the output is whole.
TEST(Signals, IgnoredAtStartStayIgnored) {
    const std::vector<uint8_t> samples = Sample(2 * kChunk + 9), records = Records(2);
    for (bool pack : {true, false})
        for (int sig : {SIGHUP, SIGINT}) {
            Scratch s, alone;
            int feed[2];
            ASSERT_EQ(pipe(feed), 0);
            const std::vector<std::string> args = pack ? std::vector<std::string>{"-q", "-", "-o", "out"}
                                                       : std::vector<std::string>{"-q", "--layout=interleaved", "-", "-o", "out"};
            Started run = Start(pack ? OMBRISK_PACK_BIN : OMBRISK_UNPACK_BIN, args, s.dir(), [feed, sig] {
                dup2(feed[0], 0);
                close(feed[0]);
                close(feed[1]);
                signal(sig, SIG_IGN);
            });
            close(feed[0]);
            const std::vector<uint8_t>& bytes = pack ? samples : records;
            const std::size_t half = pack ? kChunk : 1024 + 8192;
            ASSERT_EQ(write(feed[1], bytes.data(), half), static_cast<ssize_t>(half));
            const std::string what = std::string(pack ? "ombrisk-pack" : "ombrisk-unpack") + ", signal " + std::to_string(sig);
            ASSERT_TRUE(WaitWriting(run.pid, s.dir(), {})) << what;
            kill(run.pid, sig);
            ASSERT_EQ(write(feed[1], bytes.data() + half, bytes.size() - half), static_cast<ssize_t>(bytes.size() - half));
            close(feed[1]);
            int ended = 0;
            Outcome o = run.Finish(&ended);
            EXPECT_EQ(ended, 0) << what;
            EXPECT_EQ(o.status, 0) << what << ": " << o.err;
            if (pack) {
                WriteFile(alone / "in.sam", samples);
                ASSERT_EQ(Pack({"in.sam", "-o", "out"}, alone.dir()).status, 0);
                EXPECT_TRUE(ReadFile(s / "out") == ReadFile(alone / "out")) << what;
            } else {
                EXPECT_TRUE(ReadFile(s / "out") == Decoding(2)) << what;
            }
        }
}

// Files packed at once are each claimed by one thread: every file packed
// once, none twice, none skipped. Without -f a second packing of a file
// fails on the first's output; with -f it would show as a second -c line.
// A claim that is not one step goes wrong in about one run of fifteen, with
// many tiny files and many threads taking them: the run is repeated.
TEST(Jobs, EachFileIsPackedOnce) {
    constexpr int kFiles = 256;
    Scratch s, alone;
    std::vector<std::string> names, packed;
    for (int i = 0; i < kFiles; i++) {
        const std::string stem = std::to_string(i);
        names.push_back(stem + ".sam");
        packed.push_back(stem + ".vcs");
        WriteFile(s / names.back(), Sample(16, static_cast<unsigned>(i + 1)));
        WriteFile(alone / names.back(), Sample(16, static_cast<unsigned>(i + 1)));
    }
    std::vector<std::string> once = names;
    once.insert(once.begin(), "-q");
    ASSERT_EQ(Pack(once, alone.dir()).status, 0);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const int runs = 4;  // a sanitizer watches the threads themselves, at ten or twenty times the cost
#else
    const int runs = 40;
#endif
    for (int run = 0; run < runs; run++) {
        const bool forced = run % 2 == 1;
        for (const std::string& p : packed) fs::remove(s / p);
        std::vector<std::string> args = names;
        args.insert(args.begin(), {"-q", "-c", "-j", "64"});
        if (forced) args.insert(args.begin(), "-f");
        Outcome o = Pack(args, s.dir());
        const std::string what = "run " + std::to_string(run) + (forced ? ", forced" : "");
        ASSERT_EQ(o.status, 0) << what << ": " << o.err;
        std::map<std::string, int> lines;
        std::istringstream out(o.out);
        for (std::string line; std::getline(out, line);) lines[line.substr(0, line.find(':'))]++;
        for (std::size_t i = 0; i < names.size(); i++) {
            ASSERT_EQ(lines[names[i]], 1) << what << ": " << names[i] << "'s lines";
            ASSERT_TRUE(ReadFile(s / packed[i]) == ReadFile(alone / packed[i])) << what << ": " << packed[i];
        }
        ASSERT_EQ(lines.size(), names.size()) << what;
    }
}

// -f replaces a file with the same permissions, whatever the umask.
TEST(Forced, ReplacingKeepsThePermissions) {
    for (Temporaries t : {Temporaries::Unnamed, Temporaries::Named})
        for (mode_t mode : {0600, 0640, 0666, 0604}) {
            Scratch s;
            WriteFile(s / "a.vce", Records(1));
            WriteText(s / "a.sap", "old");
            ASSERT_EQ(chmod((s / "a.sap").c_str(), mode), 0);
            auto inChild = With(t);
            Outcome o = Unpack({"-f", "a.vce"}, s.dir(), [inChild] {
                umask(022);
                if (inChild) inChild();
            });
            struct stat st;
            ASSERT_EQ(stat((s / "a.sap").c_str(), &st), 0);
            const std::string what = std::string(ToString(t)) + ", mode " + std::to_string(mode);
            EXPECT_EQ(o.status, 0) << what << ": " << o.err;
            EXPECT_EQ(st.st_mode & 07777, mode) << what;
            EXPECT_TRUE(ReadFile(s / "a.sap") == Decoding(1)) << what;
        }
}

// The new file is on the disk before it takes its name, replacing or not:
// the order of the calls as strace sees them.
TEST(Forced, TheNewFileIsSyncedBeforeItTakesTheName) {
    const std::string strace = InPath("strace");
    if (strace.empty()) GTEST_SKIP() << "strace is not installed";
    for (Temporaries t : {Temporaries::Unnamed, Temporaries::Named})
        for (bool replacing : {false, true}) {
            Scratch s, logs;
            WriteFile(s / "a.vce", Records(1));
            if (replacing) WriteText(s / "a.sap", "old");
            const std::string log = (logs / "calls").string();
            Outcome o = ::Run(strace,
                            {"-f", "-qq", "-y", "-o", log, "-e", "trace=fsync,fdatasync,rename,renameat,renameat2,link,linkat",
                             OMBRISK_UNPACK_BIN, "-f", "a.vce"},
                            s.dir(), [t] {
                                // The sanitizer's leak check cannot run under a tracer.
                                const char* was = getenv("ASAN_OPTIONS");
                                setenv("ASAN_OPTIONS", (std::string(was ? was : "") + ":detect_leaks=0").c_str(), 1);
                                if (auto inChild = With(t)) inChild();
                            });
            const std::string what = std::string(ToString(t)) + (replacing ? ", replacing" : ", new");
            if (o.status != 0 && !fs::exists(log)) GTEST_SKIP() << "strace cannot trace here: " << o.err;
            ASSERT_EQ(o.status, 0) << what << ": " << o.err;
            EXPECT_TRUE(ReadFile(s / "a.sap") == Decoding(1)) << what;
            std::ifstream calls(log);
            std::vector<std::string> lines;
            for (std::string line; std::getline(calls, line);) lines.push_back(line);
            const std::string folder = s.dir().string() + "/";
            auto synced = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
                return l.find("fsync(") != std::string::npos && l.find(folder) != std::string::npos && l.find("= 0") != std::string::npos;
            });
            auto named = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
                return (l.find("rename") != std::string::npos || l.find("link") != std::string::npos) &&
                       l.find("\"a.sap\"") != std::string::npos && l.find("= 0") != std::string::npos;
            });
            std::string all;
            for (const std::string& l : lines) all += l + "\n";
            ASSERT_NE(named, lines.end()) << what << ":\n" << all;
            EXPECT_TRUE(synced < named) << what << ":\n" << all;
        }
}

}  // namespace
