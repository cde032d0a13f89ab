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
// the least total error is kept) and training iterations (at most; a
// iteration that changes no assignment ends the training).
struct Effort {
    int candidates;
    int iterations;
};
constexpr Effort EFFORTS[] = {{1, 1}, {1, 2}, {8, 16}};

int32_t Squared(const int8_t* a, const int8_t* b) {
    int32_t d = 0;
    for (int c = 0; c < DIM; c++) d += (a[c] - b[c]) * (a[c] - b[c]);
    return d;
}

const int8_t* DistinctVector(int u) { return reinterpret_cast<const int8_t*>(&distinctWord[u]); }

// k-means++ state, per distinct vector: the squared distance to the nearest
// seed so far and that seed's number.
int32_t gap[VECS];
uint8_t owner[VECS];

// The total error, weighted by count, if the vector word became a seed.
uint64_t TotalWith(const int8_t* word) {
    uint64_t total = 0;
    for (int u = 0; u < distinct; u++) {
        int32_t d = Squared(DistinctVector(u), word);
        total += static_cast<uint64_t>(d < gap[u] ? d : gap[u]) * distinctCount[u];
    }
    return total;
}

// A distinct vector drawn with probability gap * count / total.
int DrawByGap(uint64_t total) {
    uint64_t r = Draw() % total;
    for (int u = 0; u < distinct; u++) {
        uint64_t w = static_cast<uint64_t>(gap[u]) * distinctCount[u];
        if (r < w) return u;
        r -= w;
    }
    return distinct - 1;  // not reached: the weights add up to total
}

void AddSeed(int k, int u) {
    std::memcpy(bbufor + DIM * k, DistinctVector(u), DIM);
    for (int v = 0; v < distinct; v++) {
        int32_t d = Squared(DistinctVector(v), bbufor + DIM * k);
        if (d < gap[v]) {  // strictly: the lower number keeps a tie
            gap[v] = d;
            owner[v] = static_cast<uint8_t>(k);
        }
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
    for (int u = 0; u < distinct; u++) gap[u] = INT32_MAX;
    AddSeed(0, distinctOf[Draw() % VECS]);  // the first by count alone
    for (int k = 1; k < WORDS; k++) {
        uint64_t total = 0;
        for (int u = 0; u < distinct; u++) total += static_cast<uint64_t>(gap[u]) * distinctCount[u];
        if (total == 0) {
            // Every distinct vector is a seed: the chunk codes losslessly, and
            // copies of codeword 0 are never chosen over it.
            for (int j = k; j < WORDS; j++) std::memcpy(bbufor + DIM * j, bbufor, DIM);
            break;
        }
        int pick = DrawByGap(total);
        uint64_t least = e.candidates > 1 ? TotalWith(DistinctVector(pick)) : 0;
        for (int c = 1; c < e.candidates; c++) {
            int other = DrawByGap(total);
            uint64_t t = TotalWith(DistinctVector(other));
            if (t < least) least = t, pick = other;
        }
        AddSeed(k, pick);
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
