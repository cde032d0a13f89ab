#include "engine/classic/search_tables.h"

#include <cstring>

#include "engine/distinct.h"

namespace ombrisk::city {

namespace {

// Neighbours often share a guess, and a counter bumped vector after vector
// would wait on itself, so distinct vectors 4i, 4i + 1, 4i + 2 and 4i + 3
// each have a set of counters of their own; a group holds its four sets'
// vectors one set after another.
void FindDuplicates(Tables& t, const int8_t* book);
void CountGuesses(Tables& t, const uint8_t* guess);
void LayGroups(Tables& t, int lanes);
void FillGroups(Tables& t);

}  // namespace

// Each vector is looked up in a table that keeps, for every hash, the last
// distinct vector with it; a vector not found there is taken as new. That
// misses a few duplicates (searched twice, no harm), but takes no branch and
// no probing, so no input makes it slow. Training searches the same chunk
// five times, so the vectors seen last time are not looked at again.
void Deduplicate(Tables& t, const int8_t* vectors) {
    if (t.seenValid && std::memcmp(t.seen, vectors, CHUNK) == 0) return;
    std::memcpy(t.seen, vectors, CHUNK);
    t.seenValid = true;
    constexpr int BITS = HASH_BITS;
    // Every entry is 0 or a distinct vector already taken, and distinct
    // vector 0 is vector 0, so an entry only has to be compared.
    uint16_t* at = t.at;
    uint32_t* uw = t.uw;
    uint16_t* occ = t.occ;
    uint16_t* rep = t.rep;
    std::memset(at, 0, sizeof t.at);
    std::memcpy(&uw[0], vectors, DIM);
    occ[0] = 0;
    rep[0] = 0;
    int count = 1;
    for (int n = 1; n < VECS; n++) {
        uint32_t w;
        std::memcpy(&w, vectors + DIM * n, DIM);
        const uint32_t h = (w * 0x9E3779B1u) >> (32 - BITS);
        const int held = at[h];
        const int known = uw[held] == w;
        uw[count] = w;  // taken back below when known
        occ[count] = static_cast<uint16_t>(n);
        const int u = count ^ ((held ^ count) & -known);
        count += 1 - known;
        at[h] = static_cast<uint16_t>(u);
        rep[n] = static_cast<uint16_t>(u);
    }
    t.unique = count;
}


void PrepareCodebook(Tables& t, const int8_t* book) {
    for (int k = 0; k < WORDS; k++) {
        for (int c = 0; c < DIM; c++) {
            const uint8_t x = static_cast<uint8_t>(book[DIM * k + c]) ^ 0x80;
            t.cb[c][k] = x;
            t.spread[k][c] = x * 0x01010101u;
        }
        t.spread[k][DIM] = static_cast<uint32_t>(k) * 0x01010101u;
    }
    FindDuplicates(t, book);
}


void GroupByGuess(Tables& t, const uint8_t* guess, int lanes) {
    CountGuesses(t, guess);
    LayGroups(t, lanes);
    FillGroups(t);
}

namespace {

// duplicate[k] and kept for every codeword.
void FindDuplicates(Tables& t, const int8_t* book) {
    uint8_t sameAs[WORDS];
    FindDistinctCodewords(book, sameAs);
    int keptCount = 0;
    for (int k = 0; k < WORDS; k++) {
        t.duplicate[k] = sameAs[k] != k ? 0xFF : 0;
        if (sameAs[k] == k) t.kept[keptCount++] = static_cast<uint8_t>(k);
    }
    t.keptCount = keptCount;
}

// counted[][] and guessOf[] from the guesses of the vectors.
void CountGuesses(Tables& t, const uint8_t* guess) {
    auto& counted = t.counted;
    uint8_t* guessOf = t.guessOf;
    const uint16_t* occ = t.occ;
    const int unique = t.unique;
    std::memset(counted, 0, sizeof counted);
    const int whole = unique / SETS * SETS;
    for (int u = 0; u < whole; u += SETS)
        for (int q = 0; q < SETS; q++) counted[q][guessOf[u + q] = guess[occ[u + q]]]++;
    for (int u = whole; u < unique; u++) counted[0][guessOf[u] = guess[occ[u]]]++;
}

// Every group starts on a whole batch of slots. A batch measures all its
// lanes, so a group's last few vectors (LOOSE or fewer) go with the other
// groups' remainders instead of being padded to a whole batch.
void LayGroups(Tables& t, int lanes) {
    int* first = t.first;
    first[0] = 0;
    for (int k = 0; k < WORDS; k++) {
        int slot = first[k];
        for (int q = 0; q < SETS; q++) {
            t.cursor[q][k] = slot;
            slot += t.counted[q][k];
        }
        t.ends[k] = slot;
        const int size = slot - first[k];
        const int rest = size % lanes;
        t.batched[k] = first[k] + size - rest + (rest > LOOSE ? lanes : 0);
        first[k + 1] = first[k] + (size + lanes - 1) / lanes * lanes;
    }
}

// Distinct vector u, of set q, into the next slot of its set in its group.
inline void Place(Tables& t, int u, int q) {
    const int slot = t.cursor[q][t.guessOf[u]]++;
    t.pos[u] = static_cast<uint16_t>(slot);
    t.vw[slot] = t.uw[u];
}

// Every distinct vector into its slot; each group's last batch, when it is
// not left to the remainders, padded with copies of the group's first vector.
void FillGroups(Tables& t) {
    const int unique = t.unique;
    const int whole = unique / SETS * SETS;
    for (int u = 0; u < whole; u += SETS)
        for (int q = 0; q < SETS; q++) Place(t, u + q, q);
    for (int u = whole; u < unique; u++) Place(t, u, 0);
    uint32_t* vw = t.vw;
    for (int k = 0; k < WORDS; k++)
        for (int slot = t.ends[k]; slot < t.batched[k]; slot++) vw[slot] = vw[t.first[k]];
}

}  // namespace

}  // namespace ombrisk::city
