// The fast search against the plain loop: random and adversarial codebooks,
// vectors and guesses, and whole chunks through training.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "steps.h"
#include "generators.h"
#include "levels.h"

namespace {

std::vector<uint8_t> PlainResult() {
    SearchPlain();
    return std::vector<uint8_t>(E().nearest, E().nearest + VECS);
}

// The plain loop is the yardstick itself: the fast paths are the kernels.
using FastSearch = OnEveryLevel;
INSTANTIATE_ON_EVERY_LEVEL(FastSearch, false);

TEST_P(FastSearch, AgreesWithThePlainLoopOnAdversarialInput) {
    std::mt19937 r(2024);
    long vectors = 0;
    for (auto [bookName, book] : Gens())
        for (auto [vecName, vec] : Gens()) {
            for (int trial = 0; trial < 6; trial++) {
                for (int i = 0; i < CHUNK; i++) E().vectors[i] = static_cast<int8_t>(std::clamp(vec(r, i), -128, 127));
                for (int i = 0; i < BOOK; i++) E().book[i] = static_cast<int8_t>(std::clamp(book(r, i), -128, 127));
                if (trial == 1)  // duplicates: every codeword repeated at random places
                    for (int k = 0; k < WORDS; k++) std::memcpy(E().book + 4 * k, E().book + 4 * (r() % 16), 4);
                if (trial == 2)  // the book drawn from the vectors themselves, as seeding does
                    for (int k = 0; k < WORDS; k++) std::memcpy(E().book + 4 * k, E().vectors + 4 * (r() % VECS), 4);
                std::vector<uint8_t> want = PlainResult();
                // Guesses of every quality: none right, the answer itself, runs of 32
                // neighbours sharing one; and a first pass, which uses none.
                for (int guess = 0; guess < 4; guess++) {
                    for (int n = 0; n < VECS; n++)
                        E().nearest[n] = guess == 0 ? static_cast<uint8_t>(r()) : guess == 1 ? want[n] : static_cast<uint8_t>(n / 32);
                    E().classic.guessed = guess != 3;
                    SearchFast();
                    for (int n = 0; n < VECS; n++)
                        ASSERT_EQ(E().nearest[n], want[n]) << "book " << bookName << ", vectors " << vecName
                                                       << ", trial " << trial << ", guess " << guess << ", vector " << n;
                    vectors += VECS;
                }
                SearchExhaustive();
                for (int n = 0; n < VECS; n++)
                    ASSERT_EQ(E().nearest[n], want[n]) << "exhaustive: book " << bookName << ", vectors " << vecName
                                                   << ", trial " << trial << ", vector " << n;
            }
        }
    EXPECT_GT(vectors, 1000000);
}

// The search keeps what it learned of a chunk's vectors (which are equal)
// from one pass to the next; a vector changed in between must be searched
// afresh, whether it becomes equal to another or stops being so.
TEST_P(FastSearch, SeesVectorsChangedBetweenPasses) {
    std::mt19937 r(11);
    for (int i = 0; i < CHUNK; i++) E().vectors[i] = static_cast<int8_t>(Speechy(r, i));
    for (int k = 0; k < WORDS; k++) std::memcpy(E().book + 4 * k, E().vectors + 4 * (r() % VECS), 4);
    for (int first = 0; first < 2; first++) {
        for (int round = 0; round < 4; round++) {
            std::vector<uint8_t> want = PlainResult();
            E().classic.guessed = first == 0;
            SearchFast();
            for (int n = 0; n < VECS; n++) ASSERT_EQ(E().nearest[n], want[n]) << "round " << round << ", vector " << n;
            // One vector becomes a copy of another, one a codeword, one an extreme.
            std::memcpy(E().vectors + 4 * (r() % VECS), E().vectors + 4 * (r() % VECS), 4);
            std::memcpy(E().vectors + 4 * (r() % VECS), E().book + 4 * (r() % WORDS), 4);
            std::memset(E().vectors + 4 * (r() % VECS), round % 2 ? 127 : -128, 4);
        }
    }
}

TEST_P(FastSearch, GivesTheSameChunksThroughTraining) {
    std::mt19937 r(7);
    for (auto [name, gen] : Gens()) {
        std::vector<int8_t> chunk(CHUNK);
        for (int i = 0; i < CHUNK; i++) chunk[i] = static_cast<int8_t>(std::clamp(gen(r, i), -128, 127));
        std::vector<int> reseeded[2];
        std::vector<int8_t> books[2], vecs[2];
        std::vector<uint8_t> indices[2];
        for (int path = 0; path < 2; path++) {
            E().classic.search = path == 0 ? ombrisk::SearchPlain : ombrisk::SearchFast;
            E().classic.seed = 1;
            std::memcpy(E().vectors, chunk.data(), CHUNK);
            reseeded[path] = ClassicTraining();
            books[path].assign(E().book, E().book + BOOK);
            vecs[path].assign(E().vectors, E().vectors + CHUNK);
            indices[path].assign(E().indices, E().indices + VECS);
        }
        EXPECT_EQ(reseeded[0], reseeded[1]) << name;
        EXPECT_TRUE(books[0] == books[1]) << name;
        EXPECT_TRUE(indices[0] == indices[1]) << name;
        EXPECT_TRUE(vecs[0] == vecs[1]) << name;
    }
}

// OMBRISK_SIMD names a level to go down to, never up: a level the
// processor lacks, or a word it does not know, leaves the best it has.
TEST(Levels, TheEnvironmentOnlyLowersTheLevel) {
    struct Case {
        Level best;
        const char* name;
        Level want;
    } cases[] = {
        {Level::avx2, nullptr, Level::avx2},  {Level::avx2, "plain", Level::plain}, {Level::avx2, "sse", Level::sse},
        {Level::avx2, "avx2", Level::avx2},   {Level::avx2, "AVX2", Level::avx2},   {Level::avx2, "", Level::avx2},
        {Level::sse, "avx2", Level::sse},     {Level::sse, "plain", Level::plain},  {Level::sse, "neon", Level::sse},
        {Level::neon, "sse", Level::neon},    {Level::neon, "plain", Level::plain}, {Level::plain, "avx2", Level::plain},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Lowered(c.best, c.name), c.want) << LevelName(c.best) << " asked " << (c.name ? c.name : "(unset)");
}

// The kernels in use follow the environment the process started in: the
// best the processor has when OMBRISK_SIMD is unset. The suite runs this
// again under OMBRISK_SIMD=plain and =sse.
TEST(Levels, TheEnvironmentChoosesTheKernels) {
    const char* asked = std::getenv("OMBRISK_SIMD");
    if (asked == nullptr)
        EXPECT_EQ(DefaultKernels(), KernelsFor(BestLevel()));
    else if (std::string(asked) == "plain")
        EXPECT_EQ(DefaultKernels(), nullptr);
    else if (std::string(asked) == "sse" && Has(Level::sse))
        EXPECT_EQ(DefaultKernels(), KernelsFor(Level::sse));
    else
        GTEST_SKIP() << "OMBRISK_SIMD=" << asked;
}

// Under an emulated processor, that it is the one the test asked for (in
// OMBRISK_EXPECT_LEVEL), so that the tests run there try the level they mean to.
TEST(Levels, TheProcessorIsTheOneExpected) {
    const char* expected = std::getenv("OMBRISK_EXPECT_LEVEL");
    if (expected == nullptr) GTEST_SKIP() << "no level expected";
    EXPECT_EQ(LevelName(BestLevel()), expected);
}

}  // namespace
