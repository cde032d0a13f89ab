// The refined training and its squared-error search, step by step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "generators.h"
#include "steps.h"
#include "levels.h"

namespace {

std::vector<uint8_t> PlainSquared() {
    SearchSquaredPlain();
    return std::vector<uint8_t>(E().nearest, E().nearest + VECS);
}

using SquaredSearch = OnEveryLevel;
INSTANTIATE_ON_EVERY_LEVEL(SquaredSearch, true);

TEST_P(SquaredSearch, AgreesWithThePlainLoopFromAnyGuess) {
    std::mt19937 r(99);
    long vectors = 0;
    for (auto [bookName, book] : Gens())
        for (auto [vecName, vec] : Gens())
            for (int trial = 0; trial < 4; trial++) {
                for (int i = 0; i < CHUNK; i++) E().vectors[i] = static_cast<int8_t>(std::clamp(vec(r, i), -128, 127));
                for (int i = 0; i < BOOK; i++) E().book[i] = static_cast<int8_t>(std::clamp(book(r, i), -128, 127));
                if (trial == 1)  // duplicates at random places
                    for (int k = 0; k < WORDS; k++) std::memcpy(E().book + 4 * k, E().book + 4 * (r() % 16), 4);
                if (trial == 2)  // drawn from the vectors, as seeding does
                    for (int k = 0; k < WORDS; k++) std::memcpy(E().book + 4 * k, E().vectors + 4 * (r() % VECS), 4);
                if (trial == 3)  // every vector 65536 or more from every codeword: all saturate
                    for (int i = 0; i < CHUNK; i++) E().vectors[i] = 127, E().book[i % BOOK] = static_cast<int8_t>(-1 - r() % 128);
                const std::vector<uint8_t> want = PlainSquared();
                // Guesses of every quality: random, the answer, runs of 32 sharing one.
                for (int guess = 0; guess < 3; guess++) {
                    for (int n = 0; n < VECS; n++)
                        E().nearest[n] = guess == 0 ? static_cast<uint8_t>(r()) : guess == 1 ? want[n] : static_cast<uint8_t>(n / 32);
                    SearchSquaredFast();
                    for (int n = 0; n < VECS; n++)
                        ASSERT_EQ(E().nearest[n], want[n]) << "book " << bookName << ", vectors " << vecName << ", trial "
                                                       << trial << ", guess " << guess << ", vector " << n;
                    vectors += VECS;
                }
            }
    EXPECT_GT(vectors, 1000000);
}

struct Trained {
    std::vector<int8_t> book, vecs;
    std::vector<uint8_t> indices;
    bool operator==(const Trained& o) const { return book == o.book && vecs == o.vecs && indices == o.indices; }
};

Trained Refine(const std::vector<int8_t>& chunk, int level, ombrisk::RefinedSearch search) {
    E().refined.search = search;
    E().settings.effort = level;
    SeedChunk(7);
    std::memcpy(E().vectors, chunk.data(), CHUNK);
    RefineBuffer();
    E().refined.search = ombrisk::SearchSquaredFast;
    return {std::vector<int8_t>(E().book, E().book + BOOK), std::vector<int8_t>(E().vectors, E().vectors + CHUNK),
            std::vector<uint8_t>(E().indices, E().indices + VECS)};
}

// The whole training, seeding and search, on a level's kernels against the
// plain loops of both.
using RefinedTraining = OnEveryLevel;
INSTANTIATE_ON_EVERY_LEVEL(RefinedTraining, true);

TEST_P(RefinedTraining, TrainsAsThePlainLoopsDo) {
    std::mt19937 r(5);
    for (auto [name, gen] : Gens()) {
        std::vector<int8_t> chunk(CHUNK);
        for (int i = 0; i < CHUNK; i++) chunk[i] = static_cast<int8_t>(std::clamp(gen(r, i), -128, 127));
        for (int level = 1; level <= 3; level++) {
            UseLevel(Level::plain);
            const Trained plain = Refine(chunk, level, ombrisk::SearchSquaredPlain);
            UseLevel(GetParam());
            EXPECT_TRUE(plain == Refine(chunk, level, ombrisk::SearchSquaredFast)) << name << ", effort " << level;
        }
    }
}

int64_t Distortion(const std::vector<int8_t>& a, const int8_t* b) {
    int64_t d = 0;
    for (int i = 0; i < CHUNK; i++) d += (a[i] - b[i]) * (a[i] - b[i]);
    return d;
}

TEST(Refined, LosesLessThanTheClassicTraining) {
    NewTestEncoder();
    std::mt19937 r(3);
    std::vector<int8_t> chunk(CHUNK);
    for (int i = 0; i < CHUNK; i++) chunk[i] = static_cast<int8_t>(std::clamp(Speechy(r, i), -128, 127));
    std::memcpy(E().vectors, chunk.data(), CHUNK);
    E().classic.seed = 1;
    ombrisk::ClassicTraining(E(), E().classic, E().kernels);
    const int64_t classic = Distortion(chunk, E().vectors);
    for (int level = 1; level <= 3; level++) {
        Trained t = Refine(chunk, level, ombrisk::SearchSquaredFast);
        EXPECT_LT(Distortion(chunk, t.vecs.data()), classic) << "effort " << level;
    }
}

// Whatever the effort, the codebook written is the best for the indices
// written: every codeword in use is the mean of the vectors it codes, each
// component rounded to nearest, halves upward.
TEST(Refined, EveryCodewordInUseIsTheRoundedMeanOfItsVectors) {
    NewTestEncoder();
    std::mt19937 r(12);
    for (auto [name, gen] : Gens()) {
        std::vector<int8_t> chunk(CHUNK);
        for (int i = 0; i < CHUNK; i++) chunk[i] = static_cast<int8_t>(std::clamp(gen(r, i), -128, 127));
        for (int level = 1; level <= 3; level++) {
            const Trained t = Refine(chunk, level, ombrisk::SearchSquaredFast);
            int sum[WORDS][4] = {}, count[WORDS] = {};
            for (int n = 0; n < VECS; n++) {
                count[t.indices[n]]++;
                for (int c = 0; c < 4; c++) sum[t.indices[n]][c] += chunk[4 * n + c];
            }
            for (int k = 0; k < WORDS; k++)
                for (int c = 0; c < 4 && count[k] > 0; c++) {
                    const int num = 2 * sum[k][c] + count[k], den = 2 * count[k];
                    const int mean = num / den - (num % den != 0 && num < 0);
                    ASSERT_EQ(t.book[4 * k + c], mean) << name << ", effort " << level << ", codeword " << k << ", component " << c;
                }
        }
    }
}

TEST(Refined, CodesAChunkOfFewDistinctVectorsLosslessly) {
    NewTestEncoder();
    std::mt19937 r(8);
    std::vector<int8_t> patterns(4 * 200);
    for (auto& p : patterns) p = static_cast<int8_t>(r());
    std::vector<int8_t> chunk(CHUNK);
    for (int n = 0; n < VECS; n++) std::memcpy(&chunk[4 * n], &patterns[4 * (r() % 200)], 4);
    for (int level = 1; level <= 3; level++)
        EXPECT_TRUE(Refine(chunk, level, ombrisk::SearchSquaredFast).vecs == chunk) << "effort " << level;
}

// By hand: codeword 1 holds (-1, 1, -3, 5) and (-2, 2, -3, 6), codeword 2
// three vectors (-3, 0, 0, 0), (0, 0, 3, 0), (-2, 0, 0, 0), codeword 0 the
// rest, all silent; codewords 3 to 255 are empty. Cell 2's first two are
// equally far from silence and differ, so its worst vector is the first.
TEST(Refined, MeansRoundAndEmptyCodewordsSplitTheCostliestCells) {
    NewTestEncoder();
    std::memset(E().vectors, 0, CHUNK);
    const int8_t v[5][4] = {{-1, 1, -3, 5}, {-2, 2, -3, 6}, {-3, 0, 0, 0}, {0, 0, 3, 0}, {-2, 0, 0, 0}};
    std::memcpy(E().vectors, v, sizeof v);
    std::memset(E().nearest, 0, VECS);
    E().nearest[0] = E().nearest[1] = 1;
    E().nearest[2] = E().nearest[3] = E().nearest[4] = 2;
    std::memset(E().book, 9, BOOK);        // empty codewords stay as they are unless split
    std::memset(E().book, 0, 3 * DIM);     // codewords 0, 1 and 2 at silence
    UpdateCodewords();
    auto word = [](int k) { return std::vector<int>(E().book + 4 * k, E().book + 4 * k + 4); };
    EXPECT_EQ(word(0), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(word(1), (std::vector<int>{-1, 2, -3, 6}));  // -1.5, 1.5 and 5.5 round upward
    EXPECT_EQ(word(2), (std::vector<int>{-2, 0, 1, 0}));   // -5/3 rounds to -2, 3/3 is 1
    // Cell 1 costs 36 + 53 from silence, cell 2 costs 9 + 9 + 4, cell 0 nothing:
    // codeword 3 takes cell 1's worst vector, codeword 4 cell 2's first worst
    // (vector 2, not vector 3 at the same distance).
    EXPECT_EQ(word(3), (std::vector<int>{-2, 2, -3, 6}));
    EXPECT_EQ(word(4), (std::vector<int>{-3, 0, 0, 0}));
    EXPECT_EQ(word(5), (std::vector<int>{9, 9, 9, 9}));
    EXPECT_EQ(word(255), (std::vector<int>{9, 9, 9, 9}));
}

}  // namespace
