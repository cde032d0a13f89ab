#include "refine.h"

#include <cstring>

#include "distinct.h"
#include "classic.h"
#include "quantizer.h"
#include "search_kernels.h"
#include "search_squared.h"
#include "seed_tables.h"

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

using namespace seeding;

int seeds = 0;  // codewords seeded so far

uint64_t Weight(int u) { return static_cast<uint64_t>(gap[u]) * times[u]; }

// The new seed word (number k) against every vector: a strictly smaller
// distance takes the vector (the lower number keeps a tie); the weights of
// the draws made afresh. The plain loops of the kernels in seed_lanes.h.
void MeasurePlain(const int8_t* word, int k) {
    const int32_t w0 = word[0], w1 = word[1], w2 = word[2], w3 = word[3];
    uint64_t all = 0;
    for (int b = 0; b < blocks; b++) {
        uint64_t sum = 0;
        for (int u = b * BLOCK; u < (b + 1) * BLOCK; u++) {
            const int32_t d = (at[0][u] - w0) * (at[0][u] - w0) + (at[1][u] - w1) * (at[1][u] - w1) +
                              (at[2][u] - w2) * (at[2][u] - w2) + (at[3][u] - w3) * (at[3][u] - w3);
            const bool nearer = d < gap[u];
            gap[u] = nearer ? d : gap[u];
            owner[u] = nearer ? k : owner[u];
            sum += static_cast<uint32_t>(gap[u]) * times[u];
        }
        blockWeight[b] = sum;
        all += sum;
    }
    total = all;
}

// How much the total would fall if word became a seed.
uint64_t FallPlain(const int8_t* word) {
    const int32_t w0 = word[0], w1 = word[1], w2 = word[2], w3 = word[3];
    uint64_t less = 0;
    for (int u = 0; u < blocks * BLOCK; u++) {
        const int32_t d = (at[0][u] - w0) * (at[0][u] - w0) + (at[1][u] - w1) * (at[1][u] - w1) +
                          (at[2][u] - w2) * (at[2][u] - w2) + (at[3][u] - w3) * (at[3][u] - w3);
        less += static_cast<uint32_t>(d < gap[u] ? gap[u] - d : 0) * times[u];
    }
    return less;
}

void MeasureAll(const int8_t* word, int k) { kernels ? kernels->seedMeasure(word, k) : MeasurePlain(word, k); }
uint64_t FallAll(const int8_t* word) { return kernels ? kernels->seedFall(word) : FallPlain(word); }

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

void AddSeed(int pick) {
    const int k = seeds++;
    for (int c = 0; c < DIM; c++) bbufor[DIM * k + c] = static_cast<int8_t>(at[c][pick]);
    MeasureAll(bbufor + DIM * k, k);
}

// The distinct vectors laid out for the passes, every gap unbounded.
void Lay() {
    blocks = (distinct + BLOCK - 1) / BLOCK;
    for (int u = 0; u < blocks * BLOCK; u++) {
        const int8_t* v = reinterpret_cast<const int8_t*>(&distinctWord[u < distinct ? u : 0]);
        for (int c = 0; c < DIM; c++) at[c][u] = v[c];
        pairs[0][u] = Pair(v[0], v[1]);
        pairs[1][u] = Pair(v[2], v[3]);
        times[u] = u < distinct ? distinctCount[u] : 0;
        gap[u] = INT32_MAX;
        owner[u] = 0;
    }
    std::memset(blockWeight, 0, sizeof blockWeight);
    total = 0;
    seeds = 0;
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
    Lay();
    AddSeed(distinctOf[Draw() % VECS]);  // the first drawn by count alone
    while (seeds < WORDS) {
        if (total == 0) {
            // Every distinct vector is a seed: the chunk codes losslessly, and
            // copies of codeword 0 are never chosen over it.
            for (int j = seeds; j < WORDS; j++) std::memcpy(bbufor + DIM * j, bbufor, DIM);
            break;
        }
        int pick = DrawByGap();
        uint64_t most = e.candidates > 1 ? FallAll(reinterpret_cast<const int8_t*>(&distinctWord[pick])) : 0;
        for (int c = 1; c < e.candidates; c++) {
            const int other = DrawByGap();
            const uint64_t less = FallAll(reinterpret_cast<const int8_t*>(&distinctWord[other]));
            if (less > most) most = less, pick = other;
        }
        AddSeed(pick);
    }
    for (int n = 0; n < VECS; n++) nearest[n] = static_cast<uint8_t>(owner[distinctOf[n]]);
}

void UpdateCodewords() {
    ClearBuffers();
    SumVectors();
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
    bool current = false;  // nearest[] is already the search of this codebook
    for (int i = 0; i < e.iterations; i++) {
        if (i > 0) {
            std::memcpy(before, nearest, VECS);
            SearchRefined();
            // Nothing would change: the means are those of this very
            // assignment, which is the final one.
            current = std::memcmp(before, nearest, VECS) == 0;
            if (current) break;
        }
        UpdateCodewords();
    }
    if (!current) SearchRefined();
    PlaceVectors();
}
