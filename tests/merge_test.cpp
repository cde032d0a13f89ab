// The merging of seeds' cells, on a chunk worked out by hand: 258 distinct
// vectors, so that above effort 1 every one is a seed and two merges bring
// them down to the codebook. 252 sit on a grid 20 apart, 32 or 33 times
// each; six sit in three pairs, a merge adding n1 n2 / (n1 + n2) times the
// squared distance:
//   A (0,0,0,0) once and B (1,0,0,0) once: 1*1/2 * 1 = 0.5;
//   C (50,50,50,50) 3 times and D (54,50,50,50) once: 3*1/4 * 16 = 12;
//   E (-50,-50,-50,-50) 7 times and F (-48,-50,-50,-50) 7 times: 7*7/14 * 4 = 14;
// and any merge with a grid vector adds more than 1000. So A merges with B,
// then C with D (nearer by that measure, though E and F lie closer), into
// their rounded means (1,0,0,0) (a half rounds upward) and (51,50,50,50);
// E and F stay apart. Each vector's nearest codeword is then the one of its
// cell, and the rounded means stay. No other codebook of 256 integer
// codewords does better (A and B cost 1 together, C and D 12, E and F 14),
// so the trials at effort 3 keep it too.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <vector>

#include "levels.h"
#include "steps.h"

namespace {

using Word = std::array<int8_t, 4>;

struct Placed {
    Word at;
    int times;
    Word codeword;  // what it decodes to
};

// The pairs, and then points distinct vectors on a grid 20 apart, far from
// them and dearer to merge than any pair, that fill the chunk: each as often
// as the others, the first few once more.
std::vector<Placed> WithGrid(std::vector<Placed> placed, int points) {
    int left = VECS;
    for (const Placed& p : placed) left -= p.times;
    for (int i = 0; i < points; i++) {
        const Word w = {static_cast<int8_t>(-115 + 20 * (i / 144)), static_cast<int8_t>(-115 + 20 * (i / 12 % 12)),
                        static_cast<int8_t>(-115 + 20 * (i % 12)), static_cast<int8_t>(-115 + 20 * (i % 7))};
        placed.push_back({w, left / points + (i < left % points), w});
    }
    return placed;
}

// The vectors spread over the chunk in turn, so that no pair sits together.
std::vector<Word> Spread(const std::vector<Placed>& placed) {
    std::vector<Word> vectors;
    for (int round = 0; vectors.size() < VECS; round++)
        for (const Placed& p : placed)
            if (round < p.times) vectors.push_back(p.at);
    return vectors;
}

// The chunk trained at an effort, from a chunk number's draws.
void Train(const std::vector<Word>& vectors, int effort, uint64_t chunk) {
    for (int n = 0; n < VECS; n++) std::memcpy(E().vectors + 4 * n, vectors[n].data(), 4);
    E().settings.effort = effort;
    SeedChunk(chunk);
    RefineBuffer();
}

// Whether every vector decodes to the codeword worked out for it.
::testing::AssertionResult DecodesAsWorkedOut(const std::vector<Placed>& placed, const std::vector<Word>& vectors) {
    std::map<Word, Word> decodes;
    for (const Placed& p : placed) decodes[p.at] = p.codeword;
    for (int n = 0; n < VECS; n++) {
        Word got;
        std::memcpy(got.data(), E().book + 4 * E().indices[n], 4);
        if (got != decodes[vectors[n]]) return ::testing::AssertionFailure() << "vector " << n << " decodes otherwise";
    }
    return ::testing::AssertionSuccess();
}

using Merging = OnEveryLevel;
INSTANTIATE_ON_EVERY_LEVEL(Merging, true);

TEST_P(Merging, MergesTheCheapestPairsFirst) {
    const std::vector<Placed> placed = WithGrid(
        {
            {{0, 0, 0, 0}, 1, {1, 0, 0, 0}},
            {{1, 0, 0, 0}, 1, {1, 0, 0, 0}},
            {{50, 50, 50, 50}, 3, {51, 50, 50, 50}},
            {{54, 50, 50, 50}, 1, {51, 50, 50, 50}},
            {{-50, -50, -50, -50}, 7, {-50, -50, -50, -50}},
            {{-48, -50, -50, -50}, 7, {-48, -50, -50, -50}},
        },
        252);  // 8172 over the grid: 33 for the first 108, 32 for the rest
    const std::vector<Word> vectors = Spread(placed);
    for (int effort = 2; effort <= 3; effort++) {
        Train(vectors, effort, 3);
        std::vector<Word> book(WORDS), want;
        for (int k = 0; k < WORDS; k++) std::memcpy(book[k].data(), E().book + 4 * k, 4);
        for (const Placed& p : placed)
            if (std::find(want.begin(), want.end(), p.codeword) == want.end()) want.push_back(p.codeword);
        std::sort(book.begin(), book.end());
        std::sort(want.begin(), want.end());
        EXPECT_TRUE(book == want) << "effort " << effort << ": not the codebook worked out";
        EXPECT_TRUE(DecodesAsWorkedOut(placed, vectors)) << "effort " << effort;
    }
}

// Two pairs whose merges cost nearly the same, on 257 distinct vectors (all
// seeds above effort 1, one merge to the codebook), the rest 253 grid
// vectors 20 apart, 31 or 32 times each, far dearer to merge:
//   P (0,0,0,0) 63 times and Q (1,0,0,0) once: 63*1/64 * 1 = 63/64;
//   R (50,50,50,50) 64 times and S (51,50,50,50) once: 64*1/65 * 1 = 64/65,
// more than 63/64 by 1/4160. So P and Q merge, into (0,0,0,0), and R and S
// stay apart, whichever order the seeds were drawn in: each chunk number
// draws them in another.
TEST_P(Merging, MergesTheCheaperOfTwoNearlyEqualPairs) {
    const std::vector<Placed> placed = WithGrid(
        {
            {{0, 0, 0, 0}, 63, {0, 0, 0, 0}},
            {{1, 0, 0, 0}, 1, {0, 0, 0, 0}},
            {{50, 50, 50, 50}, 64, {50, 50, 50, 50}},
            {{51, 50, 50, 50}, 1, {51, 50, 50, 50}},
        },
        253);  // 8063 over the grid: 32 for the first 220, 31 for the rest
    const std::vector<Word> vectors = Spread(placed);
    for (int effort = 2; effort <= 3; effort++)
        for (uint64_t chunk = 0; chunk < 8; chunk++) {
            Train(vectors, effort, chunk);
            ASSERT_TRUE(DecodesAsWorkedOut(placed, vectors)) << "effort " << effort << ", chunk " << chunk;
        }
}

// An exact tie in the nearest cell, on 257 distinct vectors once more (one
// merge): B (1,0,0,0) 32 times between A (0,0,0,0) and C (1,-1,0,0), once
// each, B one away from both and A two from C, so merging B with A or with C
// adds 32/33 and A with C 1. The entries of A, B and C all cost 32/33: A's
// and C's nearest is B, and B's the lower-numbered of A and C. The cheapest
// entry comes from the lowest slot, which is the lowest seed of the three, so
// B merges with whichever of A and C was drawn first. With A: {A, B} becomes
// (1,0,0,0) (32/33 rounded) and C stays; with C: {B, C} becomes (1,0,0,0)
// ((1,-1/33) rounded) and A stays. B, heavier, is drawn before both, which
// then tie on their draws: each chunk number draws them in another order, and
// both come up.
TEST_P(Merging, BreaksAnExactTieToTheLowerSeed) {
    const Word a = {0, 0, 0, 0}, b = {1, 0, 0, 0}, c = {1, -1, 0, 0};
    bool seen[2] = {false, false};  // A drawn first, C drawn first
    for (uint64_t chunk = 0; chunk < 16; chunk++) {
        const std::vector<Placed> sketch = WithGrid({{a, 1, a}, {b, 32, b}, {c, 1, c}}, 254);
        Train(Spread(sketch), 2, chunk);
        int seedOf[2] = {-1, -1};
        for (int k = 0; k < E().refined.seeds; k++) {
            const Word w = {E().refined.seeding.words[k][0], E().refined.seeding.words[k][1], E().refined.seeding.words[k][2],
                            E().refined.seeding.words[k][3]};
            if (w == a) seedOf[0] = k;
            if (w == c) seedOf[1] = k;
        }
        ASSERT_EQ(E().refined.seeds, 257) << "chunk " << chunk << ": every distinct vector a seed";
        const bool withA = seedOf[0] < seedOf[1];
        seen[withA ? 0 : 1] = true;
        std::vector<Placed> placed = sketch;
        placed[0].codeword = withA ? b : a;
        placed[2].codeword = withA ? c : b;
        ASSERT_TRUE(DecodesAsWorkedOut(placed, Spread(placed))) << "chunk " << chunk << ", B merged with " << (withA ? "A" : "C");
    }
    EXPECT_TRUE(seen[0] && seen[1]) << "the chunk numbers drew A first every time, or C first every time";
}

}  // namespace
