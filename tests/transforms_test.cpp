// Vector layout and the low-pass pre-filter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "levels.h"
#include "steps.h"
#include "tools/ombrisk/classic.h"

namespace {

class Transforms : public ::testing::Test {
protected:
    void SetUp() override {
        Init();
        prevfil = 0;
        enc = 1;
    }
    void TearDown() override {
        prevfil = 0;
        enc = 1;
    }
    std::vector<int> Vector(int n) {
        return {bufor[4 * n], bufor[4 * n + 1], bufor[4 * n + 2], bufor[4 * n + 3]};
    }
};

// The plain filter on the classic tool's chunk, beside the tool's own step.
void LowPassPlain() { ombrisk::LowPassPlain(lbufor, prevfil); }

// Both filters are held to the same hand-made cases.
struct Filter {
    const char* name;
    void (*run)();
} const filters[] = {{"LowPass", LowPass}, {"LowPassPlain", LowPassPlain}};

// A chunk where every sample tells its own position (within the byte range).
void FillPositions() {
    for (int i = 0; i < CHUNK; i++) lbufor[i] = static_cast<int8_t>(i * 7 + i / 8192);
}

TEST_F(Transforms, InterleavedVectorsTakeOneSampleFromEachQuarter) {
    FillPositions();
    Encode();
    auto at = [](int i) { return static_cast<int>(lbufor[i]); };
    EXPECT_EQ(Vector(0), (std::vector<int>{at(0), at(8192), at(16384), at(24576)}));
    EXPECT_EQ(Vector(1), (std::vector<int>{at(1), at(8193), at(16385), at(24577)}));
    EXPECT_EQ(Vector(8191), (std::vector<int>{at(8191), at(16383), at(24575), at(32767)}));
}

TEST_F(Transforms, StraightVectorsAreFourNeighbours) {
    enc = 0;
    FillPositions();
    Encode();
    auto at = [](int i) { return static_cast<int>(lbufor[i]); };
    EXPECT_EQ(Vector(1), (std::vector<int>{at(4), at(5), at(6), at(7)}));
    EXPECT_EQ(Vector(8191), (std::vector<int>{at(32764), at(32765), at(32766), at(32767)}));
}

TEST_F(Transforms, UncodeUndoesEncodeInBothLayouts) {
    for (int e : {1, 0}) {
        enc = e;
        FillPositions();
        std::vector<int8_t> original(lbufor, lbufor + CHUNK);
        Encode();
        std::fill(lbufor, lbufor + CHUNK, 0);
        Uncode();
        EXPECT_TRUE(std::equal(original.begin(), original.end(), lbufor)) << "enc " << e;
    }
}

// The first sample is filtered against prevfil, so it shows one step alone.
TEST_F(Transforms, OneFilterStepRoundsTowardMinusInfinity) {
    struct {
        int before, x, y;
    } steps[] = {
        {0, 100, 75},      // 100 - floor(100 / 4)
        {13, 10, 11},      // -3 shifts to -1; a division toward zero would give 10
        {-128, 127, 64},   // 255 shifts to 63
        {127, -128, -64},  // -255 shifts to -64
        {50, 50, 50},
    };
    for (const Filter& f : filters)
        for (const auto& s : steps) {
            std::fill(lbufor, lbufor + CHUNK, 0);
            lbufor[0] = static_cast<int8_t>(s.x);
            prevfil = static_cast<int8_t>(s.before);
            f.run();
            EXPECT_EQ(lbufor[0], s.y) << f.name << ": " << s.before << " then " << s.x;
        }
}

TEST_F(Transforms, ZeroCompletionDecaysToOneAfterPositiveAndZeroAfterNegative) {
    struct {
        int start;
        std::vector<int> tail;
    } cases[] = {{100, {100, 25, 7, 2, 1, 1, 1}}, {-100, {-100, -25, -6, -1, 0, 0, 0}}};
    for (const Filter& f : filters)
        for (const auto& c : cases) {
            std::fill(lbufor, lbufor + CHUNK, 0);
            lbufor[0] = static_cast<int8_t>(c.start);
            prevfil = static_cast<int8_t>(c.start);
            f.run();
            for (std::size_t i = 0; i < c.tail.size(); i++) EXPECT_EQ(lbufor[i], c.tail[i]) << f.name << " " << i;
            EXPECT_EQ(lbufor[CHUNK - 1], c.tail.back()) << f.name;
        }
}

TEST_F(Transforms, StateCarriesTheLastRawSample) {
    for (const Filter& f : filters) {
        SCOPED_TRACE(f.name);
        // First chunk ends on a raw 40 after a run of -80 (which, approached
        // from above, settles at -79): the 40 filters to 40 - floor(119 / 4)
        // = 11, yet the next chunk is filtered against 40 itself.
        prevfil = 0;
        std::fill(lbufor, lbufor + CHUNK, -80);
        lbufor[CHUNK - 1] = 40;
        f.run();
        EXPECT_EQ(lbufor[CHUNK - 2], -79);
        EXPECT_EQ(lbufor[CHUNK - 1], 11);
        EXPECT_EQ(prevfil, 40);

        std::fill(lbufor, lbufor + CHUNK, 0);
        f.run();
        EXPECT_EQ(lbufor[0], 10);  // 0 - floor(-40 / 4)
        EXPECT_EQ(prevfil, 0);

        // A chunk equal to the last raw sample stays as it is.
        prevfil = -37;
        std::fill(lbufor, lbufor + CHUNK, -37);
        f.run();
        for (int i = 0; i < CHUNK; i++) ASSERT_EQ(lbufor[i], -37) << i;
    }
}

// Every level's filter (AVX2's eight samples at a time) against the plain
// one, sample for sample, on chunks that reach both ends of the range and
// change sign at every position of a block.
class FilterLevels : public OnEveryLevel {};

TEST_P(FilterLevels, MatchThePlainOne) {
    std::mt19937 rng(7);
    std::vector<int8_t> in(CHUNK), plain(CHUNK);
    for (int trial = 0; trial < 60; trial++) {
        const int kind = trial % 4;
        for (int i = 0; i < CHUNK; i++) {
            int x = static_cast<int>(rng() % 256) - 128;          // noise
            if (kind == 1) x = rng() % 2 ? 127 : -128;             // extremes only
            if (kind == 2) x = (i / (1 + trial % 13)) % 2 ? 127 : -128;  // square waves
            if (kind == 3) x = static_cast<int>((i * (trial + 1)) % 256) - 128;  // ramps that wrap
            in[i] = static_cast<int8_t>(x);
        }
        const auto start = static_cast<int8_t>(static_cast<int>(rng() % 256) - 128);
        plain = in;
        int8_t carried = start;
        ombrisk::LowPassPlain(plain.data(), carried);
        std::vector<int8_t> fast = in;
        int8_t previous = start;
        ombrisk::LowPass(E().kernels, fast.data(), previous);
        ASSERT_EQ(previous, carried) << trial;
        for (int i = 0; i < CHUNK; i++) ASSERT_EQ(fast[i], plain[i]) << "trial " << trial << " sample " << i;
    }
}

INSTANTIATE_ON_EVERY_LEVEL(FilterLevels, false);

// The filter takes its loop from the level the environment leaves, as the
// searches do: AVX2 only while OMBRISK_SIMD leaves the processor's AVX2. The
// suite runs this under OMBRISK_SIMD=plain and =sse too.
TEST(Levels, TheFilterFollowsTheEnvironment) {
    const char* asked = std::getenv("OMBRISK_SIMD");
    const bool lowered = asked != nullptr && (std::string(asked) == "plain" || std::string(asked) == "sse");
    EXPECT_EQ(LowPassLevel(), BestLevel() == Level::avx2 && !lowered ? Level::avx2 : Level::plain)
        << "OMBRISK_SIMD=" << (asked ? asked : "(unset)");
}

}  // namespace
