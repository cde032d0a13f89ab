#include "refine.h"

#include <cstring>

#include "distinct.h"
#include "ombrisk.h"
#include "quantizer.h"
#include "search_squared.h"

int effort = 2;
void (*SearchRefined)() = SearchSquaredFast;

namespace {

uint64_t state = 0;

// What each effort does: candidates drawn for every seed (the one leaving
// the least total error is kept) and training iterations (at most; an
// iteration that changes no assignment ends the training).
struct Effort {
    int candidates;
    int iterations;
};
constexpr Effort EFFORTS[] = {{1, 1}, {1, 2}, {4, 8}};

int32_t Squared(const int8_t* a, const int8_t* b) {
    int32_t d = 0;
    for (int c = 0; c < DIM; c++) d += (a[c] - b[c]) * (a[c] - b[c]);
    return d;
}

const int8_t* DistinctVector(int u) { return reinterpret_cast<const int8_t*>(&distinctWord[u]); }

// k-means++ state, per distinct vector: the squared distance to the nearest
// seed so far, that seed's number, and the next vector with the same
// nearest seed. Each seed's cell is a list in decreasing gap.
int32_t gap[VECS];
uint8_t owner[VECS];
int16_t after[VECS];
int16_t head[WORDS];  // per seed, the first vector of its cell: the widest gap
// gap * count over blocks of 64 distinct vectors, and over all, for the draws.
constexpr int BLOCK = 64;
uint64_t blockWeight[VECS / BLOCK];
uint64_t total = 0;
int seeds = 0;  // codewords seeded so far

uint64_t Weight(int u) { return static_cast<uint64_t>(gap[u]) * distinctCount[u]; }

void SetGap(int u, int32_t d) {
    const uint64_t w = static_cast<uint64_t>(d) * distinctCount[u];
    blockWeight[u / BLOCK] += w - Weight(u);
    total += w - Weight(u);
    gap[u] = d;
}

// Vector u, with seed j, is at least as near to j as to a new seed w when
// |w - j| >= 2 sqrt(gap u): by the triangle inequality, |u - w| >= |w - j|
// - |u - j| >= sqrt(gap u). fromSeed is |w - j| squared. Each cell is walked
// from its widest gap only as far as this does not hold.
bool OutOfReach(int64_t fromSeed, int u) { return fromSeed >= 4 * static_cast<int64_t>(gap[u]); }

// A distinct vector drawn with probability gap * count / total, looked up
// block by block, then within the block.
int DrawByGap() {
    uint64_t r = Draw() % total;
    int b = 0;
    while (r >= blockWeight[b]) r -= blockWeight[b++];
    for (int u = b * BLOCK;; u++) {
        if (r < Weight(u)) return u;
        r -= Weight(u);
    }
}

// A cell is sorted only when a new seed first comes within reach of its
// widest gap: most cells never are.
bool tidy[WORDS];
int32_t widest[WORDS];

// The list of cell k, in decreasing gap. A few vectors are sorted by
// insertion, many (the first cell is every vector) by two passes of nine
// bits each, gaps being below 2^18.
int16_t movers[VECS], sorted[VECS];
void Tidy(int k) {
    int count = 0;
    for (int u = head[k]; u >= 0; u = after[u]) movers[count++] = static_cast<int16_t>(u);
    constexpr int FEW = 48;
    for (int i = 1; i < count && count <= FEW; i++) {
        const int16_t u = movers[i];
        int at = i;
        for (; at > 0 && gap[movers[at - 1]] < gap[u]; at--) movers[at] = movers[at - 1];
        movers[at] = u;
    }
    for (int shift = 0; shift < 18 && count > FEW; shift += 9) {
        int start[513] = {};
        for (int i = 0; i < count; i++) start[512 - (gap[movers[i]] >> shift & 511)]++;
        for (int b = 1; b <= 512; b++) start[b] += start[b - 1];
        for (int i = 0; i < count; i++) sorted[start[511 - (gap[movers[i]] >> shift & 511)]++] = movers[i];
        std::memcpy(movers, sorted, sizeof(int16_t) * count);
    }
    head[k] = -1;
    for (int i = count - 1; i >= 0; i--) {
        after[movers[i]] = head[k];
        head[k] = movers[i];
    }
    tidy[k] = true;
}

// Cell j's list, sorted, if word can reach into it at all; else nothing.
int16_t* Reachable(int j, int64_t e) {
    if (e >= 4 * static_cast<int64_t>(widest[j])) return nullptr;
    if (!tidy[j]) Tidy(j);
    return &head[j];
}

// Seed k = distinct vector pick: the vectors strictly nearer to it than to
// their seed (the lower number keeps a tie) move into its cell; the rest
// keep their order.
void AddSeed(int pick) {
    const int k = seeds++;
    std::memcpy(bbufor + DIM * k, DistinctVector(pick), DIM);
    const int8_t* word = bbufor + DIM * k;
    head[k] = -1;
    widest[k] = 0;
    tidy[k] = false;
    for (int j = 0; j < k; j++) {
        const int64_t e = Squared(bbufor + DIM * j, word);
        int16_t* link = Reachable(j, e);
        if (link == nullptr) continue;
        while (*link >= 0 && !OutOfReach(e, *link)) {
            const int u = *link;
            const int32_t d = Squared(DistinctVector(u), word);
            if (d < gap[u]) {
                SetGap(u, d);
                owner[u] = static_cast<uint8_t>(k);
                *link = after[u];
                after[u] = head[k];
                head[k] = static_cast<int16_t>(u);
                if (d > widest[k]) widest[k] = d;
            } else {
                link = &after[u];
            }
        }
        if (head[j] < 0) widest[j] = 0;
        else widest[j] = gap[head[j]];
    }
}

// How much the total would fall if word became a seed.
uint64_t Reduction(const int8_t* word) {
    uint64_t less = 0;
    for (int j = 0; j < seeds; j++) {
        const int64_t e = Squared(bbufor + DIM * j, word);
        const int16_t* link = Reachable(j, e);
        if (link == nullptr) continue;
        for (int u = *link; u >= 0 && !OutOfReach(e, u); u = after[u]) {
            int32_t d = Squared(DistinctVector(u), word);
            if (d < gap[u]) less += static_cast<uint64_t>(gap[u] - d) * distinctCount[u];
        }
    }
    return less;
}

// The first seed: every vector in its cell.
void FirstSeed(int pick) {
    seeds = 1;
    std::memcpy(bbufor, DistinctVector(pick), DIM);
    std::memset(blockWeight, 0, sizeof blockWeight);
    total = 0;
    head[0] = -1;
    widest[0] = 0;
    tidy[0] = false;
    for (int u = distinct - 1; u >= 0; u--) {
        gap[u] = 0;
        SetGap(u, Squared(DistinctVector(u), bbufor));
        owner[u] = 0;
        after[u] = head[0];
        head[0] = static_cast<int16_t>(u);
        if (gap[u] > widest[0]) widest[0] = gap[u];
    }
}

// floor((2s + n) / 2n): the mean s / n rounded to nearest, halves upward.
int RoundedMean(int32_t s, int32_t n) {
    int32_t num = 2 * s + n, den = 2 * n;
    return num >= 0 ? num / den : -((-num + den - 1) / den);
}

}  // namespace

void SeedChunk(uint64_t chunk) { state = 0x6F6D627269736B00u ^ (chunk * 0x9E3779B97F4A7C15u); }

uint64_t Draw() {
    uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

void SeedCodebook() {
    FindDistinct();
    const Effort e = EFFORTS[effort - 1];
    FirstSeed(distinctOf[Draw() % VECS]);  // drawn by count alone
    while (seeds < WORDS) {
        if (total == 0) {
            // Every distinct vector is a seed: the chunk codes losslessly, and
            // copies of codeword 0 are never chosen over it.
            for (int j = seeds; j < WORDS; j++) std::memcpy(bbufor + DIM * j, bbufor, DIM);
            break;
        }
        int pick = DrawByGap();
        uint64_t most = e.candidates > 1 ? Reduction(DistinctVector(pick)) : 0;
        for (int c = 1; c < e.candidates; c++) {
            int other = DrawByGap();
            uint64_t less = Reduction(DistinctVector(other));
            if (less > most) most = less, pick = other;
        }
        AddSeed(pick);
    }
    for (int n = 0; n < VECS; n++) nearest[n] = owner[distinctOf[n]];
}

void UpdateCodewords() {
    ClearBuffers();
    SumFast();
    // Each cell's total error and its worst-served vector, for the empties.
    static uint64_t cost[WORDS];
    static int32_t worst[WORDS];
    static int worstAt[WORDS];
    for (int k = 0; k < WORDS; k++) cost[k] = 0, worst[k] = -1, worstAt[k] = 0;
    for (int n = 0; n < VECS; n++) {
        const int k = nearest[n];
        int32_t d = Squared(bufor + DIM * n, bbufor + DIM * k);
        cost[k] += static_cast<uint64_t>(d);
        if (d > worst[k]) worst[k] = d, worstAt[k] = n;
    }
    for (int k = 0; k < WORDS; k++) {
        if (cbufor[k] == 0) continue;
        for (int c = 0; c < DIM; c++) bbufor[DIM * k + c] = static_cast<int8_t>(RoundedMean(vbufor[DIM * k + c], cbufor[k]));
    }
    // In increasing number, each empty codeword takes the worst vector of the
    // costliest cell that has not given one yet (the lowest number on a tie).
    for (int k = 0; k < WORDS; k++) {
        if (cbufor[k] != 0) continue;
        int from = -1;
        for (int j = 0; j < WORDS; j++)
            if (cost[j] > 0 && (from < 0 || cost[j] > cost[from])) from = j;
        if (from < 0) break;  // no cell has any error left to split
        std::memcpy(bbufor + DIM * k, bufor + DIM * worstAt[from], DIM);
        cost[from] = 0;
    }
}

void RefineBuffer() {
    const Effort e = EFFORTS[effort - 1];
    SeedCodebook();
    static uint8_t before[VECS];
    for (int i = 0; i < e.iterations; i++) {
        if (i > 0) {
            std::memcpy(before, nearest, VECS);
            SearchRefined();
            if (std::memcmp(before, nearest, VECS) == 0) break;  // nothing would change
        }
        UpdateCodewords();
    }
    SearchRefined();
    PlaceVectors();
}
