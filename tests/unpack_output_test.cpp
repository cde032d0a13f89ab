// Where the decoder writes: never over its inputs, never over a file it was
// not told to replace, into devices, FIFOs, pipes and links as they are, and
// never a half-written file left behind, whether a write fails or a signal
// ends the run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

#include "records.h"
#include "run.h"
#include "watch.h"

namespace {

constexpr std::size_t kChunk = 32768;
constexpr std::size_t kRecord = 1024 + 8192;

bool IsLink(const fs::path& p) { return fs::is_symlink(fs::symlink_status(p)); }

// Nothing but these names in the folder, and no temporary file.
std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct SameFile {
    const char* what;
    std::vector<std::string> args;
    void (*setup)(const Scratch&);
};

class RefusesItsOwnInputs : public ::testing::TestWithParam<SameFile> {};

// The folder holds a.vce and x.sam; whatever the links, both stay as they were.
TEST_P(RefusesItsOwnInputs, AndChangesNothing) {
    const SameFile& c = GetParam();
    Scratch s;
    const std::vector<uint8_t> packed = Records(1), sample(1000, 7);
    WriteFile(s / "a.vce", packed);
    WriteFile(s / "x.sam", sample);
    c.setup(s);
    const std::vector<std::string> before = Names(s.dir());
    Outcome o = Unpack(c.args, s.dir());
    EXPECT_EQ(o.status, 1) << c.what;
    EXPECT_NE(o.err.find("is the same file as"), std::string::npos) << c.what << ": " << o.err;
    EXPECT_TRUE(ReadFile(s / "a.vce") == packed) << c.what;
    EXPECT_TRUE(ReadFile(s / "x.sam") == sample) << c.what;
    EXPECT_EQ(Names(s.dir()), before) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusesItsOwnInputs,
    ::testing::Values(
        SameFile{"output is the packed file", {"a.vce", "-f", "-o", "a.vce"}, [](const Scratch&) {}},
        SameFile{"output is a link to the packed file",
                 {"a.vce", "-f", "-o", "out.sap"},
                 [](const Scratch& s) { fs::create_symlink("a.vce", s / "out.sap"); }},
        SameFile{"default output is a hard link to the packed file",
                 {"a.vce", "-f"},
                 [](const Scratch& s) { fs::create_hard_link(s / "a.vce", s / "a.sap"); }},
        SameFile{"output is the sample", {"a.vce", "-f", "-c", "x.sam", "-o", "x.sam"}, [](const Scratch&) {}},
        SameFile{"output is a hard link to the sample",
                 {"a.vce", "-f", "-c", "x.sam", "-o", "y.sam"},
                 [](const Scratch& s) { fs::create_hard_link(s / "x.sam", s / "y.sam"); }}),
    [](const ::testing::TestParamInfo<SameFile>& info) { return Identifier(info.param.what); });

// A default name may be the original's (song.wav packed, then decoded to
// WAV beside it): the refusal offers another name before -f, and for
// several files --output-dir, as -o takes one; a name given with -o is
// refused plainly.
TEST(UnpackOutput, AnExistingFileIsKeptUnlessForced) {
    Scratch s;
    WriteFile(s / "a.vce", Records(1));
    WriteFile(s / "b.vce", Records(1));
    WriteFile(s / "a.sap", {'o', 'l', 'd'});
    WriteFile(s / "a.wav", {'o', 'l', 'd'});
    const struct {
        std::vector<std::string> args;
        std::string err;
    } refusals[] = {
        {{"a.vce"}, "ombrisk-unpack: a.sap: already exists (-o NAME writes elsewhere; -f replaces it)\n"},
        {{"a.vce", "-w", "22050"}, "ombrisk-unpack: a.wav: already exists (-o NAME writes elsewhere; -f replaces it)\n"},
        {{"b.vce", "a.vce", "-q"}, "ombrisk-unpack: a.sap: already exists (--output-dir DIR writes elsewhere; -f replaces it)\n"},
        {{"b.vce", "-o", "a.wav"}, "ombrisk-unpack: a.wav: already exists (-f replaces it)\n"},
    };
    for (const auto& r : refusals) {
        const Outcome o = Unpack(r.args, s.dir());
        EXPECT_EQ(o.status, 1) << r.args[0];
        EXPECT_EQ(o.err, r.err);
        fs::remove(s / "b.sap");
    }
    EXPECT_EQ(ReadFile(s / "a.sap"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(ReadFile(s / "a.wav"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(Names(s.dir()), (std::vector<std::string>{"a.sap", "a.vce", "a.wav", "b.vce"}));

    Outcome o = Unpack({"-f", "a.vce"}, s.dir());
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(ReadFile(s / "a.sap") == Decoding(1));
}

TEST(UnpackOutput, ADeviceStaysADevice) {
    Scratch s;
    WriteFile(s / "a.vce", Records(1));
    // The null device, made here: as root in CI; elsewhere the test is skipped.
    if (mknod((s / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "mknod not allowed here";
    Outcome o = Unpack({"a.vce", "-o", "null"}, s.dir());
    EXPECT_EQ(o.status, 0) << o.err;
    struct stat st;
    ASSERT_EQ(lstat((s / "null").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(Names(s.dir()), (std::vector<std::string>{"a.vce", "null"}));
}

TEST(UnpackOutput, AFifoGivesItsReaderTheWholeDecoding) {
    Scratch s;
    WriteFile(s / "a.vce", Records(2));
    ASSERT_EQ(mkfifo((s / "pipe").c_str(), 0600), 0);
    std::vector<uint8_t> got;
    std::thread reader([&] { got = ReadFile(s / "pipe"); });  // opening waits for the writer
    Outcome o = Unpack({"a.vce", "-o", "pipe"}, s.dir());
    reader.join();
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(got == Decoding(2));
    EXPECT_TRUE(fs::is_fifo(s / "pipe"));
}

TEST(UnpackOutput, DashIsStandardOutput) {
    Scratch s;
    WriteFile(s / "a.vce", Records(2));
    WriteFile(s / "x.sam", std::vector<uint8_t>(100, 0));
    Outcome o = Unpack({"a.vce", "-o", "-", "-c", "x.sam"}, s.dir());
    EXPECT_EQ(o.status, 0) << o.err;
    const std::vector<uint8_t> want = Decoding(2);
    EXPECT_TRUE(o.out == std::string(want.begin(), want.end()));
    // The measurement goes beside the samples, not into them.
    EXPECT_NE(o.err.find("SNR: "), std::string::npos) << o.err;
    EXPECT_EQ(Names(s.dir()), (std::vector<std::string>{"a.vce", "x.sam"}));
}

TEST(UnpackOutput, ASymbolicLinkIsWrittenThrough) {
    for (bool targetExists : {true, false})
        for (bool twoHops : {false, true}) {
            Scratch s;
            WriteFile(s / "a.vce", Records(1));
            fs::create_directory(s / "real");
            if (targetExists) WriteFile(s / "real" / "t.sap", {1});
            // out.sap -> real/t.sap, or out.sap -> real/mid.sap -> t.sap (relative to real/).
            if (twoHops) fs::create_symlink("t.sap", s / "real" / "mid.sap");
            fs::create_symlink(twoHops ? "real/mid.sap" : "real/t.sap", s / "out.sap");
            Outcome o = Unpack({"a.vce", "-f", "-o", "out.sap"}, s.dir());
            const std::string what = std::string(targetExists ? "existing" : "new") + (twoHops ? ", two hops" : "");
            EXPECT_EQ(o.status, 0) << what << ": " << o.err;
            EXPECT_TRUE(IsLink(s / "out.sap")) << what;
            EXPECT_TRUE(ReadFile(s / "real" / "t.sap") == Decoding(1)) << what;
            EXPECT_EQ(Names(s / "real"), twoHops ? (std::vector<std::string>{"mid.sap", "t.sap"}) : (std::vector<std::string>{"t.sap"}))
                << what;
            if (twoHops) {
                EXPECT_TRUE(IsLink(s / "real" / "mid.sap")) << what;
            }
        }
}

TEST(UnpackOutput, SeveralInputsGoOnPastAFailure) {
    Scratch s;
    WriteFile(s / "a.vce", Records(1));
    WriteFile(s / "c.vcs", Records(2));
    Outcome o = Unpack({"a.vce", "b.vce", "c.vcs"}, s.dir());
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("b.vce: no such file"), std::string::npos) << o.err;
    EXPECT_TRUE(ReadFile(s / "a.sap") == Decoding(1));
    EXPECT_EQ(fs::file_size(s / "c.sap"), 2 * kChunk);
    EXPECT_EQ(Names(s.dir()), (std::vector<std::string>{"a.sap", "a.vce", "c.sap", "c.vcs"}));
}

TEST(UnpackOutput, AFailedWriteLeavesNothing) {
    Scratch s;
    WriteFile(s / "a.vce", Records(2));
    WriteFile(s / "a.sap", {'o', 'l', 'd'});
    // Any file may hold 40000 bytes: the temporary file fails in its second
    // chunk. The tool itself sees to it that the limit fails a write rather
    // than ending the run.
    Outcome o = Unpack({"a.vce", "-f"}, s.dir(), [] {
        rlimit r{40000, 40000};
        setrlimit(RLIMIT_FSIZE, &r);
    });
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("a.sap: write failed"), std::string::npos) << o.err;
    EXPECT_EQ(ReadFile(s / "a.sap"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(Names(s.dir()), (std::vector<std::string>{"a.sap", "a.vce"}));
}

// A stream's length is known only at its end, so its WAV header says the
// most a WAV holds until it is written again there; standard output
// appending to a file (the shell's >>) cannot go back to it, and the header
// is written once, where the samples start. Truncated (>), it is rewritten
// with the true length.
TEST(UnpackOutput, AStreamsWavHeaderIsWrittenOnce) {
    // The header by hand: RIFF size 36 + samples, PCM mono, 8000 Hz, one byte a sample.
    auto header = [](uint32_t samples) {
        std::string h = "RIFF";
        auto le = [&h](uint32_t v, int n) {
            for (int i = 0; i < n; i++) h += static_cast<char>(v >> (8 * i));
        };
        le(36 + samples, 4), h += "WAVEfmt ", le(16, 4), le(1, 2), le(1, 2), le(8000, 4), le(8000, 4), le(1, 2), le(8, 2);
        h += "data", le(samples, 4);
        return h;
    };
    std::string samples;
    for (uint8_t b : Decoding(2)) samples += static_cast<char>(b ^ 0x80);  // WAV's 8-bit samples are unsigned
    const uint32_t most = 0xFFFFFFFFu - 44;
    const struct {
        const char* what;
        const char* before;  // out.wav's bytes before the run
        int flags;           // how standard output opens it
        std::string after;
    } cases[] = {
        {"appended to a file", "head", O_WRONLY | O_APPEND, "head" + header(most) + samples},
        {"appended to an empty file", "", O_WRONLY | O_APPEND, header(most) + samples},
        {"truncated", "old bytes", O_WRONLY | O_TRUNC, header(2 * kChunk) + samples},
    };
    for (const auto& c : cases) {
        Scratch s;
        WriteText(s / "out.wav", c.before);
        const std::vector<uint8_t> packed = Records(2);
        const fs::path out = s / "out.wav";
        const int flags = c.flags;
        Outcome o = Unpack({"-q", "--layout=interleaved", "-w", "8000", "-"}, s.dir(), [packed, out, flags] {
            int p[2];
            if (pipe(p) != 0 || write(p[1], packed.data(), packed.size()) != static_cast<ssize_t>(packed.size())) _exit(126);
            close(p[1]);
            dup2(p[0], 0);
            dup2(open(out.c_str(), flags), 1);
        });
        EXPECT_EQ(o.status, 0) << c.what << ": " << o.err;
        const std::vector<uint8_t> got = ReadFile(out);
        EXPECT_TRUE(std::string(got.begin(), got.end()) == c.after) << c.what << ": " << got.size() << " bytes";
    }
}

// Stopped while its temporary file is being written, then sent the signal:
// the run ends by that signal and leaves no temporary file, named or not.
TEST(UnpackOutput, ASignalLeavesNoTemporaryFile) {
    for (Temporaries temporaries : {Temporaries::Unnamed, Temporaries::Named})
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
            Scratch s;
            // 3000 silent records: a decoding of 98 MB, long enough to catch.
            WriteFile(s / "big.vce", {});
            fs::resize_file(s / "big.vce", 3000 * kRecord);
            Started run = Start(OMBRISK_UNPACK_BIN, {"big.vce", "-q"}, s.dir(), With(temporaries));
            bool caught = false;
            for (auto start = std::chrono::steady_clock::now();
                 !caught && std::chrono::steady_clock::now() - start < std::chrono::seconds(20);)
                for (const std::string& name : OpenUnder(run.pid, s.dir()))
                    if (name != "big.vce" && kill(run.pid, SIGSTOP) == 0) caught = true;
            ASSERT_TRUE(caught) << "the run ended before its temporary file was seen";
            kill(run.pid, sig);
            kill(run.pid, SIGCONT);
            int ended = 0;
            run.Finish(&ended);
            const std::string what = std::string(ToString(temporaries)) + ", signal " + std::to_string(sig);
            EXPECT_EQ(ended, sig) << what;
            EXPECT_EQ(Names(s.dir()), (std::vector<std::string>{"big.vce"})) << what;
        }
}

}  // namespace
