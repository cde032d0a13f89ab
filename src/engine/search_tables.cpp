#include "search_tables.h"

#include <cstring>

#include "distinct.h"

namespace city {

alignas(64) uint32_t uw[VECS];
uint16_t occ[VECS];
uint16_t rep[VECS];
int unique = 0;
uint8_t found[VECS];

alignas(64) uint8_t cb[DIM][WORDS];
alignas(64) uint8_t duplicate[WORDS];
uint8_t kept[WORDS + 8];
int keptCount = 0;
alignas(64) uint32_t spread[WORDS][DIM + 1];

alignas(64) uint32_t vw[SLOTS];
alignas(64) uint8_t res[SLOTS];
uint16_t pos[VECS];
int first[WORDS + 1];
int batched[WORDS];
int ends[WORDS];

namespace {

alignas(64) int8_t seen[CHUNK];  // the vectors uw was made from
bool seenValid = false;

// Neighbours often share a guess, and a counter bumped vector after vector
// would wait on itself, so distinct vectors 4i, 4i + 1, 4i + 2 and 4i + 3
// each have a set of counters of their own; a group holds its four sets'
// vectors one set after another.
constexpr int SETS = 4;
uint8_t guessOf[VECS];             // the guess of each distinct vector
int counted[SETS][WORDS];          // distinct vectors of each set with each guess
int cursor[SETS][WORDS];           // the next slot of each set in each group

void FindDuplicates();
void CountGuesses(const uint8_t* guess);
void LayGroups(int lanes);
void FillGroups();

}  // namespace

// Each vector is looked up in a table that keeps, for every hash, the last
// distinct vector with it; a vector not found there is taken as new. That
// misses a few duplicates (searched twice, no harm), but takes no branch and
// no probing, so no input makes it slow. Training searches the same chunk
// five times, so the vectors seen last time are not looked at again.
void Deduplicate() {
    if (seenValid && std::memcmp(seen, bufor, CHUNK) == 0) return;
    std::memcpy(seen, bufor, CHUNK);
    seenValid = true;
    constexpr int BITS = 14;
    // Every entry is 0 or a distinct vector already taken, and distinct
    // vector 0 is vector 0, so an entry only has to be compared.
    static uint16_t at[1 << BITS];
    std::memset(at, 0, sizeof at);
    std::memcpy(&uw[0], bufor, DIM);
    occ[0] = 0;
    rep[0] = 0;
    int count = 1;
    for (int n = 1; n < VECS; n++) {
        uint32_t w;
        std::memcpy(&w, bufor + DIM * n, DIM);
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
    unique = count;
}


void PrepareCodebook() {
    for (int k = 0; k < WORDS; k++) {
        for (int c = 0; c < DIM; c++) {
            const uint8_t x = static_cast<uint8_t>(bbufor[DIM * k + c]) ^ 0x80;
            cb[c][k] = x;
            spread[k][c] = x * 0x01010101u;
        }
        spread[k][DIM] = static_cast<uint32_t>(k) * 0x01010101u;
    }
    FindDuplicates();
}


void GroupByGuess(const uint8_t* guess, int lanes) {
    CountGuesses(guess);
    LayGroups(lanes);
    FillGroups();
}

namespace {

// duplicate[k] and kept for every codeword.
void FindDuplicates() {
    uint8_t sameAs[WORDS];
    FindDistinctCodewords(sameAs);
    keptCount = 0;
    for (int k = 0; k < WORDS; k++) {
        duplicate[k] = sameAs[k] != k ? 0xFF : 0;
        if (sameAs[k] == k) kept[keptCount++] = static_cast<uint8_t>(k);
    }
}

// counted[][] and guessOf[] from the guesses of the vectors.
void CountGuesses(const uint8_t* guess) {
    std::memset(counted, 0, sizeof counted);
    const int whole = unique / SETS * SETS;
    for (int u = 0; u < whole; u += SETS)
        for (int q = 0; q < SETS; q++) counted[q][guessOf[u + q] = guess[occ[u + q]]]++;
    for (int u = whole; u < unique; u++) counted[0][guessOf[u] = guess[occ[u]]]++;
}

// Every group starts on a whole batch of slots. A batch measures all its
// lanes, so a group's last few vectors (LOOSE or fewer) go with the other
// groups' remainders instead of being padded to a whole batch.
void LayGroups(int lanes) {
    first[0] = 0;
    for (int k = 0; k < WORDS; k++) {
        int slot = first[k];
        for (int q = 0; q < SETS; q++) {
            cursor[q][k] = slot;
            slot += counted[q][k];
        }
        ends[k] = slot;
        const int size = slot - first[k];
        const int rest = size % lanes;
        batched[k] = first[k] + size - rest + (rest > LOOSE ? lanes : 0);
        first[k + 1] = first[k] + (size + lanes - 1) / lanes * lanes;
    }
}

// Distinct vector u, of set q, into the next slot of its set in its group.
void Place(int u, int q) {
    const int slot = cursor[q][guessOf[u]]++;
    pos[u] = static_cast<uint16_t>(slot);
    vw[slot] = uw[u];
}

// Every distinct vector into its slot; each group's last batch, when it is
// not left to the remainders, padded with copies of the group's first vector.
void FillGroups() {
    const int whole = unique / SETS * SETS;
    for (int u = 0; u < whole; u += SETS)
        for (int q = 0; q < SETS; q++) Place(u + q, q);
    for (int u = whole; u < unique; u++) Place(u, 0);
    for (int k = 0; k < WORDS; k++)
        for (int slot = ends[k]; slot < batched[k]; slot++) vw[slot] = vw[first[k]];
}

}  // namespace

}  // namespace city
