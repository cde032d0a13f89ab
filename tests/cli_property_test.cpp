// Generated command lines: counts, dots at every position, option letters,
// long and odd entries. Each outcome is predicted from the rules alone:
// the entry count, then the dot among the last four characters, then the
// options by their second character, and otherwise a run.
#include <gtest/gtest.h>

#include <random>

#include "expected.h"
#include "run.h"

namespace {

const std::vector<std::string> kPool = {
    "song", ".ong", "s.ng", "so.g", "son.", "a.bcde", "ab", "x", "a.", ".a",
    "-e", "-l", "-s", "-x", "-", "-E", "-lx", "-sz", "--", "e", "plain",
    "-e" + std::string(150, 'x'), std::string(180, 'n'),
#ifndef _WIN32  // no Windows file name holds bytes that are no UTF-8, nor a tab
    "\xff\xfe", "-\t",
#endif
    "-s.x",
};

bool DotInLastFour(const std::string& name) {
    for (std::size_t i = 1; i <= 4 && i <= name.size(); i++)
        if (name[name.size() - i] == '.') return true;
    return false;
}

TEST(CommandLineProperty, EveryOutcomeFollowsTheRules) {
    Scratch s;
    // Every pool entry that could be a base name has a silent one-byte sample.
    for (const std::string& e : kPool)
        if (!DotInLastFour(e)) WriteFile(s / (e + ".sam"), {0});
    const auto samples = Listing(s.dir());

    std::mt19937 rng(1234);
    int runs = 0, usages = 0, wrong = 0;
    for (int trial = 0; trial < 300; trial++) {
        std::vector<std::string> args(rng() % 7);  // 0 to 6 entries after the program
        for (auto& a : args) a = kPool[rng() % kPool.size()];

        int status;
        std::string out;
        std::vector<std::string> made;
        if (args.empty() || args.size() > 4 || DotInLastFour(args[0])) {
            status = 255, out = kUsage, usages++;
        } else {
            int enc = 1, savep = 1;
            bool bad = false;
            for (std::size_t i = 1; i < args.size() && !bad; i++) {
                if (args[i][0] != '-') continue;
                char c = args[i][1];
                if (c == 'e') enc = 0;
                else if (c == 's') savep = 0;
                else if (c != 'l') bad = true;
            }
            if (bad) {
                status = 254, out = ErrorLine("wrong option"), wrong++;
            } else {
                status = 0, runs++;
                out = SilentOutput(1).console;
                made.push_back(args[0] + (enc == 1 ? ".vce" : ".vcs"));
                if (savep == 1) made.push_back(args[0] + ".sap");
            }
        }
        Outcome o = Ombrisk(args, s.dir());
        std::string shown;
        for (const auto& a : args) shown += " [" + a.substr(0, 20) + "]";
        ASSERT_EQ(o.status, status) << shown;
        ASSERT_EQ(o.out, out) << shown;
        auto after = Listing(s.dir());
        for (const std::string& m : made) {
            EXPECT_EQ(after[m], m.substr(m.size() - 4) == ".sap" ? 32768 : 9216) << shown << " " << m;
            after.erase(m);
            fs::remove(s / m);
        }
        ASSERT_EQ(after, samples) << shown;
    }
    // The generator reaches all three outcomes often.
    EXPECT_GT(runs, 30);
    EXPECT_GT(usages, 30);
    EXPECT_GT(wrong, 30);
}

}  // namespace
