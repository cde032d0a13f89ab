// The search, the training and the final quantization of one chunk.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "levels.h"
#include "steps.h"
#include "reference.h"

namespace {

// Drives the encoder's search, averaging, reseeding and final quantization through the state
// reached by E(), and compares the outcome with values worked by hand or with the independent
// model in ref. SetUp makes an encoder and sets its seed to 1 before each test, the state ref::Lcg
// starts from, so expected draws can be computed alongside. Tests of single steps fill the
// codebook, sums or counts directly; the others fill vectors and run the whole training through
// Pack, which overwrites those vectors. ClearBuffers comes before sums and counts are set or
// gathered.
class Quantizer : public ::testing::Test {
protected:
    void SetUp() override {
        NewTestEncoder();
        E().classic.seed = 1;
    }
    void SetWord(int k, std::array<int, 4> w) {
        for (int c = 0; c < 4; c++) E().book[4 * k + c] = static_cast<int8_t>(w[c]);
    }
    int Search(std::array<int, 4> v) {
        int8_t vec[4];
        for (int c = 0; c < 4; c++) vec[c] = static_cast<int8_t>(v[c]);
        return Nearest(vec);
    }
    // The codewords each iteration reseeded.
    std::vector<int> Pack() { return ClassicTraining(); }
};

TEST_F(Quantizer, RandomSourceOpensWith346And130) {
    EXPECT_EQ(Random(), 346);
    EXPECT_EQ(Random(), 130);
}

TEST_F(Quantizer, SearchKeepsTheLowestOfTheNearest) {
    std::mt19937 rng(5);
    // Puts each codeword at least 298 from {1, 2, 3, 4} (99 + 102 + 97 in the first three bytes),
    // so only the words set afterwards can win.
    auto far = [&] { for (int k = 0; k < 256; k++) SetWord(k, {100, -100, 100, (int)(rng() % 20)}); };
    far();
    SetWord(7, {1, 2, 3, 4});
    SetWord(200, {1, 2, 3, 4});
    EXPECT_EQ(Search({1, 2, 3, 4}), 7) << "duplicate codewords";

    far();
    SetWord(3, {-5, 0, 5, 9});
    for (int k = 4; k < 256; k++) SetWord(k, {-5, 0, 5, 9});
    EXPECT_EQ(Search({-5, 0, 5, 9}), 3) << "distance 0 at 3";

    far();
    SetWord(10, {0, 0, 0, 2});  // distance 2
    SetWord(20, {0, 1, 0, 1});  // distance 2 as well, later
    SetWord(30, {0, 0, 0, 1});  // distance 1: nearer than both
    EXPECT_EQ(Search({0, 0, 0, 0}), 30);
    // Moving codeword 30 out to distance 3 leaves 10 and 20 tied at 2, and the lower index must
    // win.
    SetWord(30, {0, 0, 3, 0});
    EXPECT_EQ(Search({0, 0, 0, 0}), 10) << "equal distances";

    for (int k = 0; k < 256; k++) SetWord(k, {-128, -128, -128, -128});
    EXPECT_EQ(Search({127, 127, 127, 127}), 0) << "all equal, at the largest distance 1020";
    // One byte differs by 254 instead of 255, so the very last codeword wins by 1: the search must
    // reach it and keep totals well beyond a byte's range.
    SetWord(255, {-127, -128, -128, -128});
    EXPECT_EQ(Search({127, 127, 127, 127}), 255) << "1019 beats 1020";
}

TEST_F(Quantizer, MeansTruncateTowardZero) {
    ClearBuffers();
    // Codeword 0: three vectors of -1, -1, -2 (sum -4); codeword 1: -3 over 2; codeword 2: 5 over 2.
    E().sums[0] = -4; E().counts[0] = 3;
    // Rounding down would give -2 here; truncation gives -1.
    E().sums[4] = -3; E().counts[1] = 2;
    E().sums[8] = 5;  E().counts[2] = 2;
    // The extreme sum, -1048576, is all 8192 vectors at -128 and does not fit in 16 bits.
    E().sums[12] = -128 * 8192; E().counts[3] = 8192;
    // A count of zero would reseed the codeword and raise the returned number above 0.
    for (int k = 4; k < 256; k++) E().counts[k] = 1;
    EXPECT_EQ(CalcNewVecs(), 0);
    EXPECT_EQ(E().book[0], -1);
    EXPECT_EQ(E().book[4], -1);
    EXPECT_EQ(E().book[8], 2);
    EXPECT_EQ(E().book[12], -128);
}

// Every vector added into its codeword's sums and counted:
// extremes, and runs of one codeword as neighbouring vectors make them.
// The sums by every level's kernels and by the plain loop.
class Sums : public OnEveryLevel {};

TEST_P(Sums, AddEveryVectorToItsCodeword) {
    std::mt19937 rng(3);
    for (int i = 0; i < CHUNK; i++) E().vectors[i] = static_cast<int8_t>(i % 7 == 0 ? (i % 2 ? 127 : -128) : rng() % 256);
    // The first half holds runs of up to 700 vectors on codewords 0, 41, 82 and so on to 205; the
    // rest are scattered at random.
    for (int n = 0; n < VECS; n++) E().nearest[n] = static_cast<uint8_t>(n < 4096 ? (n / 700) * 41 : rng() % 256);
    std::vector<long> sum(1024, 0), count(256, 0);
    for (int n = 0; n < VECS; n++) {
        for (int c = 0; c < 4; c++) sum[4 * E().nearest[n] + c] += E().vectors[4 * n + c];
        count[E().nearest[n]]++;
    }
    ClearBuffers();
    SumVectors();
    for (int j = 0; j < 1024; j++) ASSERT_EQ(E().sums[j], sum[j]) << j;
    for (int k = 0; k < 256; k++) ASSERT_EQ(E().counts[k], count[k]) << k;
}

INSTANTIATE_ON_EVERY_LEVEL(Sums, true);

TEST_F(Quantizer, EmptyCodewordsAreReseededInOrder) {
    ClearBuffers();
    for (int k = 0; k < 256; k++) E().counts[k] = k == 0 || k == 2 ? 0 : 1;
    EXPECT_EQ(CalcNewVecs(), 2);
    std::vector<int> got(E().book, E().book + 4), third(E().book + 8, E().book + 12);
    EXPECT_EQ(got, (std::vector<int>{-125, -126, -42, -119}));  // the first draws of a run
    ref::Lcg lcg;
    // Codeword 0 used up the first four draws, so codeword 2 starts at the fifth.
    for (int i = 0; i < 4; i++) lcg.Next();
    std::vector<int> want;
    for (int i = 0; i < 4; i++) want.push_back(lcg.Next() * 255 / 32768 - 127);
    EXPECT_EQ(third, want);
}

// With all seeds equal to zero, ties send every vector to codeword 0 and leave the other 255
// empty. The generator is not restarted between chunks, so lcg lives outside the loop.
TEST_F(Quantizer, SilentChunkReseedsTheSame255EveryIterationAndRunsOn) {
    ref::Lcg lcg;
    for (int chunk = 0; chunk < 2; chunk++) {
        std::memset(E().vectors, 0, CHUNK);
        EXPECT_EQ(Pack(), (std::vector<int>{255, 255, 255, 255}));
        std::vector<int> want(1024, 0);
        for (int it = 0; it < 4; it++)
            for (int j = 4; j < 1024; j++) want[j] = lcg.Next() * 255 / 32768 - 127;
        EXPECT_TRUE(std::equal(want.begin(), want.end(), E().book)) << "chunk " << chunk;
        for (int n = 0; n < VECS; n++) ASSERT_EQ(E().indices[n], 0);
        for (int i = 0; i < CHUNK; i++) ASSERT_EQ(E().vectors[i], 0);
    }
}

TEST_F(Quantizer, DistinctSeedsLeaveNoCodewordEmptyAtFirst) {
    for (int i = 0; i < CHUNK; i++) E().vectors[i] = static_cast<int8_t>((i * 37) ^ (i >> 7));
    InitVecs();
    std::vector<std::array<int8_t, 4>> seeds(256);
    for (int k = 0; k < 256; k++) std::memcpy(seeds[k].data(), E().book + 4 * k, 4);
    std::sort(seeds.begin(), seeds.end());
    ASSERT_EQ(std::unique(seeds.begin(), seeds.end()), seeds.end()) << "fixture seeds must differ";
    // Codeword k is seeded from vector 32k, at byte 128k.
    for (int k = 0; k < 256; k++) ASSERT_EQ(0, std::memcmp(E().book + 4 * k, E().vectors + 128 * k, 4));
    // Each seed vector is at distance 0 from its own codeword alone, so every count is at least 1
    // in the first iteration.
    EXPECT_EQ(Pack().front(), 0);
}

TEST_F(Quantizer, FinalPassReplacesEveryVectorByItsCodeword) {
    std::mt19937 rng(11);
    for (int i = 0; i < CHUNK; i++) E().vectors[i] = static_cast<int8_t>((int)(rng() % 61) - 30 + (i % 4) * 20);
    // Kept because training replaces the vectors, and the expected indices depend on the original
    // samples.
    std::vector<int8_t> original(E().vectors, E().vectors + CHUNK);
    Pack();
    std::vector<ref::Vec> book(256);
    for (int k = 0; k < 256; k++)
        for (int c = 0; c < 4; c++) book[k][c] = E().book[4 * k + c];
    for (int n = 0; n < VECS; n++) {
        ref::Vec v{original[4 * n], original[4 * n + 1], original[4 * n + 2], original[4 * n + 3]};
        ASSERT_EQ(E().indices[n], ref::Nearest(v, book)) << n;
        ASSERT_EQ(0, std::memcmp(E().vectors + 4 * n, E().book + 4 * E().indices[n], 4)) << n;
    }
    // A second pass over its own output changes nothing.
    std::vector<int8_t> once(E().vectors, E().vectors + CHUNK);
    std::vector<uint8_t> indices(E().indices, E().indices + VECS);
    // Every vector now equals a codeword, and the index held is already the lowest among any
    // duplicates, so neither can change.
    MoveToPack256();
    EXPECT_TRUE(std::equal(once.begin(), once.end(), E().vectors));
    EXPECT_TRUE(std::equal(indices.begin(), indices.end(), E().indices));
}

}  // namespace
