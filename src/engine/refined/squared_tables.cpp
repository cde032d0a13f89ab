/*
 * Turns codeword numbers into indices among the codebook's distinct codewords, then groups vectors
 * and lists candidates by those indices. Both later steps read keptOf, so KeepDistinctCodewords
 * must run first for the same book.
 */
#include "engine/refined/squared_tables.h"

#include <cstring>

#include "engine/distinct.h"

namespace ombrisk::squared {

void KeepDistinctCodewords(Tables& t, const int8_t* book) {
    uint8_t sameAs[WORDS];
    FindDistinctCodewords(book, sameAs);
    int keptCount = 0;
    for (int k = 0; k < WORDS; k++) {
        if (sameAs[k] == k) {
            for (int c = 0; c < DIM; c++) t.kept[keptCount][c] = t.keptAt[c][keptCount] = book[DIM * k + c];
            t.kept[keptCount][DIM] = static_cast<int16_t>(k);
            t.keptOf[k] = static_cast<uint8_t>(keptCount++);
        } else {
            // Relies on sameAs[k] being below k, so that its keptOf is already set.
            t.keptOf[k] = t.keptOf[sameAs[k]];
        }
    }
    t.keptCount = keptCount;
}

void GroupByGuess(Tables& t, const Distinct& d, const uint8_t* guess) {
    const int distinct = d.distinct;
    const uint16_t* distinctFirst = d.distinctFirst;
    uint8_t* of = t.of;
    t.words = d.distinctWord;
    for (int u = 0; u < distinct; u++) of[u] = t.keptOf[guess[distinctFirst[u]]];
    int at[WORDS + 1] = {};
    for (int u = 0; u < distinct; u++) at[of[u] + 1]++;
    for (int g = 0; g < t.keptCount; g++) at[g + 1] += at[g];
    // Copied before the fill below, which advances each at[g] to its group's end. Groups of 2, 0
    // and 3 give starts 0, 2, 2, 5.
    std::memcpy(t.start, at, sizeof t.start);
    for (int u = 0; u < distinct; u++) t.byGuess[at[of[u]]++] = static_cast<uint16_t>(u);
}

int Candidates(Tables& t, int at, int k, const uint8_t* moved, int count) {
    // A bit set sorts and drops repeats at once: kept indices 70, 3, 70 come out as 3, 70.
    uint64_t set[WORDS / 64] = {};
    set[t.keptOf[k] / 64] |= uint64_t{1} << (t.keptOf[k] % 64);
    for (int i = 0; i < count; i++) set[t.keptOf[moved[i]] / 64] |= uint64_t{1} << (t.keptOf[moved[i]] % 64);
    int n = 0;
    for (int w = 0; w < WORDS / 64; w++)
        for (uint64_t bits = set[w]; bits != 0; bits &= bits - 1) t.cands[at + n++] = static_cast<uint8_t>(64 * w + __builtin_ctzll(bits));
    return n;
}

}  // namespace ombrisk::squared
