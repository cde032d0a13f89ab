#include "engine/refine.h"

#include <climits>
#include <cstring>

#include "engine/distinct.h"
#include "engine/kernels/search_kernels.h"
#include "engine/quantizer.h"
#include "engine/seed_tables.h"
#include "engine/state.h"

namespace ombrisk {
namespace {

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

using seeding::BLOCK;


// The new seed word (number k) against every vector: a strictly smaller
// distance takes the vector (the lower number keeps a tie); the weights of
// the draws made afresh. The plain loops of the kernels in seed_lanes.h.
void MeasurePlain(seeding::Tables& t, const int8_t* word, int k) {
    auto& [at, pairs, times, gap, owner, blockWeight, total, blocks] = t;
    static_cast<void>(pairs);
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
uint64_t FallPlain(const seeding::Tables& t, const int8_t* word) {
    const auto& [at, pairs, times, gap, owner, blockWeight, total, blocks] = t;
    static_cast<void>(pairs), static_cast<void>(owner), static_cast<void>(blockWeight), static_cast<void>(total);
    const int32_t w0 = word[0], w1 = word[1], w2 = word[2], w3 = word[3];
    uint64_t less = 0;
    for (int u = 0; u < blocks * BLOCK; u++) {
        const int32_t d = (at[0][u] - w0) * (at[0][u] - w0) + (at[1][u] - w1) * (at[1][u] - w1) +
                          (at[2][u] - w2) * (at[2][u] - w2) + (at[3][u] - w3) * (at[3][u] - w3);
        less += static_cast<uint32_t>(d < gap[u] ? gap[u] - d : 0) * times[u];
    }
    return less;
}

void MeasureAll(Encoder& e, const int8_t* word, int k) {
    e.kernels ? e.kernels->seedMeasure(e, word, k) : MeasurePlain(e.seeding, word, k);
}
uint64_t FallAll(Encoder& e, const int8_t* word) { return e.kernels ? e.kernels->seedFall(e, word) : FallPlain(e.seeding, word); }

// A distinct vector drawn with probability gap * count / total, looked up
// block by block, then within the block.
int DrawByGap(Encoder& e) {
    const seeding::Tables& t = e.seeding;
    uint64_t r = Draw(e) % t.total;
    const uint64_t* blockWeight = t.blockWeight;
    int b = 0;
    while (r >= blockWeight[b]) r -= blockWeight[b++];
    const int32_t* gap = t.gap;
    const uint32_t* times = t.times;
    for (int u = b * BLOCK;; u++) {
        const uint64_t weight = static_cast<uint64_t>(gap[u]) * times[u];
        if (r < weight) return u;
        r -= weight;
    }
}

void AddSeed(Encoder& e, int pick) {
    const int k = e.seeds++;
    for (int c = 0; c < DIM; c++) e.bbufor[DIM * k + c] = static_cast<int8_t>(e.seeding.at[c][pick]);
    MeasureAll(e, e.bbufor + DIM * k, k);
}

// The distinct vectors laid out for the passes, every gap unbounded.
void Lay(Encoder& e) {
    auto& [at, pairs, times, gap, owner, blockWeight, total, blocks] = e.seeding;
    const uint32_t* distinctWord = e.distinct.distinctWord;
    const uint16_t* distinctCount = e.distinct.distinctCount;
    const int distinct = e.distinct.distinct;
    using seeding::Pair;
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
    e.seeds = 0;
}

// floor((2s + n) / 2n): the mean s / n rounded to nearest, halves upward.
int RoundedMean(int32_t s, int32_t n) {
    int32_t num = 2 * s + n, den = 2 * n;
    return num >= 0 ? num / den : -((-num + den - 1) / den);
}

}  // namespace

void SeedChunk(Encoder& e, uint64_t chunk) { e.state = 0x6F6D627269736B00u ^ (chunk * 0x9E3779B97F4A7C15u); }

uint64_t Draw(Encoder& e) {
    uint64_t z = (e.state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

void SeedCodebook(Encoder& en) {
    FindDistinct(en);
    const Effort e = EFFORTS[en.settings.effort - 1];
    const uint32_t* distinctWord = en.distinct.distinctWord;
    int8_t* bbufor = en.bbufor;
    const int& seeds = en.seeds;
    Lay(en);
    AddSeed(en, en.distinct.distinctOf[Draw(en) % VECS]);  // the first drawn by count alone
    while (seeds < WORDS) {
        if (en.seeding.total == 0) {
            // Every distinct vector is a seed: the chunk codes losslessly, and
            // copies of codeword 0 are never chosen over it.
            for (int j = seeds; j < WORDS; j++) std::memcpy(bbufor + DIM * j, bbufor, DIM);
            break;
        }
        int pick = DrawByGap(en);
        uint64_t most = e.candidates > 1 ? FallAll(en, reinterpret_cast<const int8_t*>(&distinctWord[pick])) : 0;
        for (int c = 1; c < e.candidates; c++) {
            const int other = DrawByGap(en);
            const uint64_t less = FallAll(en, reinterpret_cast<const int8_t*>(&distinctWord[other]));
            if (less > most) most = less, pick = other;
        }
        AddSeed(en, pick);
    }
    for (int n = 0; n < VECS; n++) en.nearest[n] = static_cast<uint8_t>(en.seeding.owner[en.distinct.distinctOf[n]]);
}

void UpdateCodewords(Encoder& e) {
    ClearBuffers(e);
    SumVectors(e);
    // Each cell's total error and its worst-served vector, for the empties.
    uint64_t* cost = e.cost;
    int32_t* worst = e.worst;
    int* worstAt = e.worstAt;
    const uint8_t* nearest = e.nearest;
    const int8_t* bufor = e.bufor;
    int8_t* bbufor = e.bbufor;
    const int16_t* cbufor = e.cbufor;
    const int32_t* vbufor = e.vbufor;
    // Only an empty codeword reads them, and most steps have none: a pass
    // over every vector saved.
    bool empty = false;
    for (int k = 0; k < WORDS && !empty; k++) empty = cbufor[k] == 0;
    if (!empty) {
        for (int k = 0; k < WORDS; k++)
            for (int c = 0; c < DIM; c++) bbufor[DIM * k + c] = static_cast<int8_t>(RoundedMean(vbufor[DIM * k + c], cbufor[k]));
        return;
    }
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

void RefineBuffer(Encoder& en) {
    const Effort e = EFFORTS[en.settings.effort - 1];
    SeedCodebook(en);
    bool current = false;  // nearest[] is already the search of this codebook
    for (int i = 0; i < e.iterations; i++) {
        if (i > 0) {
            std::memcpy(en.before, en.nearest, VECS);
            en.searchRefined(en);
            // Nothing would change: the means are those of this very
            // assignment, which is the final one.
            current = std::memcmp(en.before, en.nearest, VECS) == 0;
            if (current) break;
        }
        UpdateCodewords(en);
    }
    if (!current) en.searchRefined(en);
    PlaceVectors(en);
}

}  // namespace ombrisk
