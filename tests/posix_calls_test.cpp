// The portable build's tools on POSIX's calls alone, as strace sees them:
// no unnamed file (O_TMPFILE), no renameat2, and no path under /proc, on
// every way a result is written (new files linked into place, replaced ones
// renamed over, on threads, standard input copied for libsndfile, a
// descriptor of the caller's) and refused (an existing file, the input
// itself), and in the classic tool.
#include <gtest/gtest.h>

#include "records.h"
#include "run.h"
#include "watch.h"

namespace {

struct Traced {
    const char* what;
    // A shell command run in the scratch folder: @trace stands for strace
    // before the tool traced, @pack, @unpack and @ombrisk for the tools.
    const char* command;
    int status;
    const char* made;  // a file the run must have made there, or nullptr
};

const Traced kTraced[] = {
    {"new outputs", "@trace @pack -q x.sam --wav x.wav", 0, "x.wav"},
    {"replaced outputs on threads", "echo old > x.vcs && @trace @pack -q -f -j 2 x.sam y.sam", 0, "y.vcs"},
    {"standard input through a pipe", "@pack -q x.sam --wav x.wav && cat x.wav | @trace @pack -q - -o s.vcs", 0, "s.vcs"},
    {"a descriptor of the caller's", "@trace @unpack -q a.vce -o /dev/fd/5 5>>log.sap", 0, "log.sap"},
    {"standard output", "@trace @unpack -q a.vce -o - > out.sap", 0, "out.sap"},
    {"an existing output", "echo old > a.sap && @trace @unpack -q a.vce", 1, nullptr},
    {"the output is the input", "@trace @unpack -q a.vce -o ./a.vce", 1, nullptr},
    {"the classic tool", "@trace @ombrisk x", 0, "x.vce"},
};

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

TEST(PortablePosix, NoLinuxCallsUnderStrace) {
#ifndef OMBRISK_PORTABLE_POSIX
    GTEST_SKIP() << "the tools are built on Linux's own calls here; -DOMBRISK_PORTABLE_POSIX=ON builds them without";
#endif
#ifdef OMBRISK_SANITIZED
    GTEST_SKIP() << "the sanitizers' runtime reads /proc itself";
#endif
    const std::string strace = InPath("strace");
    if (strace.empty()) GTEST_SKIP() << "strace is not installed";
    for (const Traced& c : kTraced) {
        Scratch s, logs;
        ASSERT_EQ(::Run(OMBRISK_SYNTH, {"x.sam"}, s.dir()).status, 0);
        fs::copy_file(s / "x.sam", s / "y.sam");
        WriteFile(s / "a.vce", Records(1));
        const std::string log = (logs / "calls").string();
        std::string command = Replaced(c.command, "@trace", strace + " -f -qq -s 4096 -o " + log);
        command = Replaced(command, "@pack", OMBRISK_PACK_BIN);
        command = Replaced(command, "@unpack", OMBRISK_UNPACK_BIN);
        command = Replaced(command, "@ombrisk", OMBRISK_BIN);
        const Outcome o = ::Run("/bin/sh", {"-c", command}, s.dir());
        if (o.status != c.status && !fs::exists(log)) GTEST_SKIP() << "strace cannot trace here: " << o.err;
        EXPECT_EQ(o.status, c.status) << c.what << ": " << o.err;
        if (c.made) {
            EXPECT_TRUE(fs::exists(s / c.made)) << c.what;
        }
        std::ifstream calls(log);
        std::size_t lines = 0;
        for (std::string line; std::getline(calls, line); lines++)
            for (const char* call : {"O_TMPFILE", "renameat2(", "\"/proc"})
                EXPECT_EQ(line.find(call), std::string::npos) << c.what << ": " << line;
        EXPECT_GT(lines, 0u) << c.what;
    }
}

}  // namespace
