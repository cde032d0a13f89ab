// The command line: which argument lists are refused, how, and what a run
// leaves in the folder.
#include <gtest/gtest.h>

#include "expected.h"
#include "run.h"

namespace {

const std::string kWrongOption = ErrorLine("wrong option");

// The folder's samples are one silent byte: the run's text follows from the rules.
const std::string kSilentRun = SilentOutput(1).console;

struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::vector<std::string> created;  // files the run adds to the folder
};

class CommandLine : public ::testing::TestWithParam<Case> {};

// The folder holds song.sam, -e.sam and ab.cdef.sam (each one silent byte)
// and an old song.vce and song.sap that only a run may replace.
TEST_P(CommandLine, StatusTextAndFiles) {
    const Case& c = GetParam();
    Scratch s;
    for (const char* name : {"song.sam", "-e.sam", "ab.cdef.sam"}) WriteFile(s / name, {0});
    WriteFile(s / "song.vce", {'o', 'l', 'd'});
    WriteFile(s / "song.sap", {'o', 'l', 'd'});
    auto before = Listing(s.dir());

    Outcome o = Ombrisk(c.args, s.dir());
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.out, c.out);

    auto after = Listing(s.dir());
    for (const std::string& name : c.created) {
        EXPECT_TRUE(after.count(name)) << name;
        after.erase(name);
        before.erase(name);
    }
    EXPECT_EQ(after, before) << "files other than the run's own were created or changed";
    if (c.status != 0) {
        EXPECT_EQ(ReadFile(s / "song.vce"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, CommandLine,
    ::testing::Values(
        // Entry count first: 2 to 5 entries.
        Case{{}, 255, kUsage, {}},
        Case{{"song", "-e", "-l", "-s", "-e"}, 255, kUsage, {}},
        Case{{"song", "-x", "-x", "-x", "-x"}, 255, kUsage, {}},
        // Then the dot among the last four characters.
        Case{{"song.sam"}, 255, kUsage, {}},
        Case{{"song.sam", "-x"}, 255, kUsage, {}},
        Case{{"a.b"}, 255, kUsage, {}},
        Case{{"a."}, 255, kUsage, {}},
        Case{{".ab"}, 255, kUsage, {}},
        Case{{"so.ng"}, 255, kUsage, {}},
        // Then the options, by their second character only.
        Case{{"song", "-x"}, 254, kWrongOption, {}},
        Case{{"song", "-E"}, 254, kWrongOption, {}},
        Case{{"song", "-"}, 254, kWrongOption, {}},
        Case{{"song", "-e", "-q"}, 254, kWrongOption, {}},
        // Accepted lists.
        Case{{"song"}, 0, kSilentRun, {"song.vce", "song.sap"}},
        Case{{"song", "-e", "-l", "-s"}, 0, kSilentRun, {"song.vcs"}},
        Case{{"song", "-e", "-e"}, 0, kSilentRun, {"song.vcs", "song.sap"}},
        Case{{"song", "-lx"}, 0, kSilentRun, {"song.vce", "song.sap"}},
        Case{{"song", "x"}, 0, kSilentRun, {"song.vce", "song.sap"}},
        Case{{"song", "-s"}, 0, kSilentRun, {"song.vce"}},
        Case{{"ab.cdef"}, 0, kSilentRun, {"ab.cdef.vce", "ab.cdef.sap"}},
        Case{{"-e", "song"}, 0, kSilentRun, {"-e.vce", "-e.sap"}},
        // A name of three characters or fewer is examined only where it has characters.
        Case{{"abc"}, 254, OpenError("abc.sam"), {}},
        Case{{"x"}, 254, OpenError("x.sam"), {}}),
    // The arguments spelt out: "song.sam -x" becomes song_dot_sam__x.
    [](const ::testing::TestParamInfo<Case>& info) {
        std::string name;
        for (const std::string& a : info.param.args) {
            if (!name.empty()) name += "_";
            for (char c : a) name += c == '.' ? "_dot_" : c == '-' ? "_" : std::string(1, c);
        }
        return name.empty() ? std::string("nothing") : name;
    });

}  // namespace
