// A sample of more than 32767 chunks (a sparse file just over 1 GiB of
// silence): counted, printed and packed whole, in memory that does not grow
// with the sample.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>

#include "reference.h"
#include "run.h"

namespace {

TEST(HugeSample, MoreThan32767ChunksArePackedWhole) {
    constexpr long kChunks = 32769;
    constexpr std::uintmax_t kLength = 32768ull * 32768ull + 1;  // the last chunk holds one byte
    Scratch s;
    if (fs::space(s.dir()).available < (1ull << 30)) GTEST_SKIP() << "needs 1 GiB free for the packed file";
    WriteFile(s / "big.sam", {});
    fs::resize_file(s / "big.sam", kLength);  // sparse: reads as zeros

    Outcome o = Ombrisk({"big", "-s"}, s.dir());
    ASSERT_EQ(o.status, 0);
    rusage usage{};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 16 * 1024) << "peak RSS in KiB";
    EXPECT_EQ(o.out.rfind("Quantization in progress:\nBuffer length: 32768 bytes.\n"
                          "I'm packing now chunk number 1 of 32769.\n", 0), 0u);
    std::string tail =
        "Buffer length: 1 bytes.\nI'm packing now chunk number 32769 of 32769.\n"
        ". 3 iterations to go\t    255\n. 2 iterations to go\t    255\n"
        ". 1 iterations to go\t    255\n. 0 iterations to go\t    255\n";
    ASSERT_GE(o.out.size(), tail.size());
    EXPECT_EQ(o.out.substr(o.out.size() - tail.size()), tail);

    ASSERT_EQ(fs::file_size(s / "big.vce"), static_cast<std::uintmax_t>(kChunks) * 9216);
    // The last record: codeword 0 silent, the rest the fourth reseeding of the
    // last chunk, the random state having run through every chunk before it.
    ref::Lcg lcg;
    std::vector<uint8_t> want(9216, 0);
    for (long ch = 0; ch < kChunks; ch++)
        for (int it = 0; it < 4; it++)
            for (int j = 4; j < 1024; j++) {
                int v = lcg.Next() * 255 / 32768 - 127;
                if (ch == kChunks - 1 && it == 3) want[j] = static_cast<uint8_t>(v);
            }
    std::ifstream f(s / "big.vce", std::ios::binary);
    f.seekg((kChunks - 1) * 9216);
    std::vector<uint8_t> last(9216);
    f.read(reinterpret_cast<char*>(last.data()), 9216);
    EXPECT_TRUE(last == want);
}

}  // namespace
