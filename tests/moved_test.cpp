// The incremental squared-error search against the plain loop: from the
// plain loop's codewords for any codebook, after any set of codewords moved
// (anywhere, onto other codewords, onto vectors, nearby, or marked without
// moving), on every level of kernels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "generators.h"
#include "levels.h"
#include "steps.h"

namespace {

// The plain loop's codeword for each distinct vector of E().vectors against E().book.
std::vector<uint8_t> PlainCells() {
    SearchSquaredPlain();
    FindDistinct();
    const Distinct& d = E().distinct;
    std::vector<uint8_t> cells(d.distinct);
    for (int u = 0; u < d.distinct; u++) cells[u] = E().nearest[d.distinctFirst[u]];
    return cells;
}

using MovedSearch = OnEveryLevel;
INSTANTIATE_ON_EVERY_LEVEL(MovedSearch, true);

TEST_P(MovedSearch, AgreesWithThePlainLoopWhateverMoved) {
    std::mt19937 r(20);
    enum To { ANYWHERE, ONTO_CODEWORDS, ONTO_VECTORS, NOWHERE, NEARBY };
    const struct {
        int count;  // codewords moved (all of them: WORDS)
        To to;
    } moves[] = {{0, ANYWHERE},       {1, ANYWHERE},  {1, ONTO_VECTORS}, {1, ONTO_CODEWORDS},
                 {3, NEARBY},         {8, NEARBY},    {8, ONTO_CODEWORDS}, {20, ANYWHERE},
                 {5, NOWHERE},        {WORDS, NEARBY}, {WORDS, ANYWHERE}};
    for (auto [bookName, book] : Gens())
        for (auto [vecName, vec] : Gens())
            for (int trial = 0; trial < 2; trial++) {
                for (int i = 0; i < CHUNK; i++) E().vectors[i] = static_cast<int8_t>(std::clamp(vec(r, i), -128, 127));
                for (int i = 0; i < BOOK; i++) E().book[i] = static_cast<int8_t>(std::clamp(book(r, i), -128, 127));
                if (trial == 1)  // drawn from the vectors, duplicates among them, as the training leaves it
                    for (int k = 0; k < WORDS; k++) std::memcpy(E().book + 4 * k, E().vectors + 4 * (r() % (VECS / 64)), 4);
                const std::vector<int8_t> before(E().book, E().book + BOOK);
                const std::vector<uint8_t> start = PlainCells();
                for (const auto& m : moves) {
                    std::memcpy(E().book, before.data(), BOOK);
                    uint8_t moved[WORDS] = {};
                    for (int i = 0; i < m.count; i++) {
                        const int k = m.count == WORDS ? i : static_cast<int>(r() % WORDS);
                        moved[k] = 1;
                        int8_t* w = E().book + 4 * k;
                        for (int c = 0; c < 4; c++) {
                            if (m.to == ANYWHERE) w[c] = static_cast<int8_t>(r());
                            if (m.to == NEARBY) w[c] = static_cast<int8_t>(std::clamp(w[c] + static_cast<int>(r() % 7) - 3, -128, 127));
                        }
                        if (m.to == ONTO_CODEWORDS) std::memcpy(w, before.data() + 4 * (r() % WORDS), 4);
                        if (m.to == ONTO_VECTORS) std::memcpy(w, E().vectors + 4 * (r() % VECS), 4);
                    }
                    std::vector<uint8_t> cells = start;
                    ombrisk::SearchSquaredMoved(E(), E().distinct, E().refined.squared, E().kernels, cells.data(), moved);
                    const std::vector<uint8_t> want = PlainCells();
                    for (std::size_t u = 0; u < want.size(); u++)
                        ASSERT_EQ(cells[u], want[u]) << "book " << bookName << ", vectors " << vecName << ", trial " << trial
                                                     << ", " << m.count << " moved (" << m.to << "), distinct vector " << u;
                }
            }
}

// One vector, (1, 0, 0, 0), with codeword 1 on the origin, and codeword 0
// moved to (x, 0, 0, 0). At x = 2 the moved codeword is exactly twice as far
// from the vector's codeword as the vector is, and ties with it: the lower
// number, 0, must win, so a vector at the very edge of reach is measured. At
// x = 3 it is out of reach and the vector keeps codeword 1.
TEST_P(MovedSearch, AVectorAtTheEdgeOfReachIsMeasured) {
    for (const auto& [x, want] : {std::pair{2, 0}, std::pair{3, 1}, std::pair{1, 0}}) {
        for (int n = 0; n < VECS; n++) {
            const int8_t v[4] = {1, 0, 0, 0};
            std::memcpy(E().vectors + 4 * n, v, 4);
        }
        for (int i = 0; i < BOOK; i++) E().book[i] = 100;
        for (int c = 0; c < 4; c++) E().book[4 + c] = 0, E().book[c] = 50;
        std::vector<uint8_t> cells = PlainCells();
        ASSERT_EQ(cells, std::vector<uint8_t>{1});
        const int8_t to[4] = {static_cast<int8_t>(x), 0, 0, 0};
        std::memcpy(E().book, to, 4);
        uint8_t moved[WORDS] = {1};
        ombrisk::SearchSquaredMoved(E(), E().distinct, E().refined.squared, E().kernels, cells.data(), moved);
        EXPECT_EQ(cells, std::vector<uint8_t>{static_cast<uint8_t>(want)}) << "codeword 0 moved to " << x;
        EXPECT_EQ(cells, PlainCells()) << "codeword 0 moved to " << x;
    }
}

}  // namespace
