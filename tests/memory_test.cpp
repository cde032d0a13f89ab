// The companion tools under an address-space limit stepped across the point
// where they first complete: every run either packs (or decodes) the file
// whole, or fails it the one way any failure does, a line on standard error
// naming the file and the reason, status 1, nothing left behind. Never a
// signal, never another status, never a word on standard output.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <sstream>

#include "records.h"
#include "run.h"

namespace {

constexpr std::size_t kChunk = 32768;
constexpr std::size_t kRecord = 1024 + 8192;

std::vector<uint8_t> Tone(std::size_t n) {
    std::vector<uint8_t> v(n);
    for (std::size_t i = 0; i < n; i++) v[i] = static_cast<uint8_t>(static_cast<int8_t>((i * 7 % 200) - 100));
    return v;
}

struct Limited {
    const char* what;
    const char* program;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::size_t>> outputs;  // what a completed run writes, and its size
};

class MemoryLimit : public ::testing::TestWithParam<Limited> {};

TEST_P(MemoryLimit, EveryRunCompletesOrFailsItsFileCleanly) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer needs more address space than any limit tried";
#endif
    const Limited& c = GetParam();
    Scratch s;
    WriteFile(s / "a.sam", Tone(2 * kChunk));
    WriteFile(s / "b.sam", Tone(kChunk + 5));
    WriteFile(s / "packed.vcs", Records(2));
    const auto before = Listing(s.dir());
    auto under = [&](rlim_t kib) {
        for (const auto& [name, size] : c.outputs) fs::remove(s / name);
        return ::Run(c.program, c.args, s.dir(), [kib] {
            rlimit r{kib * 1024, kib * 1024};
            setrlimit(RLIMIT_AS, &r);
        });
    };
    rlim_t enough = 2048;
    while (under(enough).status != 0) {
        enough += 512;
        ASSERT_LT(enough, 1024u * 1024) << c.what << ": the tool never completed";
    }
    int failed = 0;
    for (rlim_t kib = enough > 4096 ? enough - 4096 : 0; kib <= enough; kib += 16) {
        const Outcome o = under(kib);
        const std::string at = std::string(c.what) + ", " + std::to_string(kib) + " KiB: ";
        // Before the tool runs at all, the loader may not find room for it.
        const std::string prefix = std::string(fs::path(c.program).filename()) + ": ";
        if (o.status == 127 && o.err.rfind(prefix, 0) != 0) continue;
        EXPECT_TRUE(o.status == 0 || o.status == 1) << at << "status " << o.status << "\n" << o.err;
        EXPECT_EQ(o.out, "") << at;
        if (o.status == 0) {
            for (const auto& [name, size] : c.outputs) EXPECT_EQ(fs::file_size(s / name), size) << at << name;
            continue;
        }
        failed++;
        EXPECT_NE(o.err, "") << at;
        std::istringstream lines(o.err);
        for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind(prefix, 0), 0u) << at << line;
        auto left = Listing(s.dir());
        for (const auto& [name, size] : c.outputs) left.erase(name);  // one file of two may be done
        EXPECT_EQ(left, before) << at << "something left behind";
    }
    EXPECT_GT(failed, 0) << c.what << ": no limit tried made a run fail";
}

INSTANTIATE_TEST_SUITE_P(
    Tools, MemoryLimit,
    ::testing::Values(Limited{"refined", OMBRISK_PACK_BIN, {"a.sam", "-o", "x.vcs", "-q"}, {{"x.vcs", 2 * kRecord}}},
                      Limited{"classic with a preview", OMBRISK_PACK_BIN,
                              {"a.sam", "--classic", "-o", "x.vce", "--sap", "x.sap", "-q"},
                              {{"x.vce", 2 * kRecord}, {"x.sap", 2 * kChunk}}},
                      Limited{"two files on two threads", OMBRISK_PACK_BIN, {"-j", "2", "-q", "a.sam", "b.sam"},
                              {{"a.vcs", 2 * kRecord}, {"b.vcs", 2 * kRecord}}},
                      Limited{"decoding", OMBRISK_UNPACK_BIN, {"packed.vcs", "-o", "x.sap", "-q"}, {{"x.sap", 2 * kChunk}}}),
    [](const auto& info) { return Identifier(info.param.what); });

}  // namespace
