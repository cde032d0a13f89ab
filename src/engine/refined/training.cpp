#include "engine/refined/training.h"

#include <climits>
#include <cstring>

#include "engine/distinct.h"
#include "engine/kernels/kernels.h"
#include "engine/refined/merge.h"
#include "engine/codewords.h"
#include "engine/refined/search.h"
#include "engine/refined/seed_tables.h"
#include "engine/state.h"
#include "engine/refined/trials.h"

namespace ombrisk {
namespace {

// What each effort does: seeds drawn (more than WORDS are merged down to
// WORDS, merge.h); candidates drawn for every seed (the one leaving the
// least total error is kept); steps of k-means at most (a step that moves
// no codeword ends them); trials (trials.h); and steps of k-means after
// them, at most.
struct Effort {
    int seeds;
    int candidates;
    int steps;
    int trials;
    int after;
};
constexpr Effort EFFORTS[] = {{256, 1, 1, 0, 0}, {352, 5, 0, 0, 0}, {1024, 4, 24, 100, 8}};

#include "engine/kernels/seed_passes.h"

// The leaf kernels of a build without SIMD: the plain loops.
struct PlainLeaves {
    static constexpr int LEAVES_AT_ONCE = 1;

    struct Word {
        int32_t w[DIM];
        int number;
        Word(const int8_t* word, int k) : w{word[0], word[1], word[2], word[3]}, number(k) {}
    };

    static uint32_t Reach(const seeding::Tables& t, const Word& w, int l) {
        int32_t d = 0;
        for (int c = 0; c < DIM; c++) {
            const int lowest = static_cast<int16_t>(t.box[c / 2][l] >> 16 * (c % 2));
            const int highest = -static_cast<int16_t>(t.box[2 + c / 2][l] >> 16 * (c % 2));
            const int out = w.w[c] < lowest ? lowest - w.w[c] : w.w[c] > highest ? w.w[c] - highest : 0;
            d += out * out;
        }
        return d < t.most[l];
    }

    static int32_t SquaredFrom(const seeding::Tables& t, int u, const Word& w) {
        int32_t d = 0;
        for (int c = 0; c < DIM; c++) d += (t.at[c][u] - w.w[c]) * (t.at[c][u] - w.w[c]);
        return d;
    }

    static bool Measure(seeding::Tables& t, int at, const Word& w, uint64_t& weight, int32_t& most) {
        bool moved = false;
        for (int u = at; u < at + seeding::LEAF; u++) {
            const int32_t d = SquaredFrom(t, u, w);
            if (d < t.gap[u]) t.gap[u] = d, t.owner[u] = w.number, moved = true;
        }
        if (!moved) return false;
        weight = 0, most = 0;
        for (int u = at; u < at + seeding::LEAF; u++) {
            t.chance[u] = static_cast<uint32_t>(t.gap[u]) * t.times[u];
            weight += t.chance[u];
            most = t.gap[u] > most ? t.gap[u] : most;
        }
        return true;
    }

    static uint64_t Fall(const seeding::Tables& t, int at, const Word& w) {
        uint64_t less = 0;
        for (int u = at; u < at + seeding::LEAF; u++) {
            const int32_t d = SquaredFrom(t, u, w);
            less += static_cast<uint64_t>(d < t.gap[u] ? t.gap[u] - d : 0) * t.times[u];
        }
        return less;
    }
};

void MeasureAll(const RefinedWork& on, const int8_t* word, int k) {
    on.kernels ? on.kernels->seedMeasure(on.refined.seeding, word, k) : SeedPasses<PlainLeaves>::Measure(on.refined.seeding, word, k);
}
// How much the total would fall if word, laid at u, became a seed, over u's
// leaf.
uint64_t Fall(const RefinedWork& on, const int8_t* word, int u) {
    const int leaf = u / seeding::LEAF;
    return on.kernels ? on.kernels->seedFall(on.refined.seeding, word, leaf) : SeedPasses<PlainLeaves>::Fall(on.refined.seeding, word, leaf);
}

// A laid vector drawn with probability gap * count / total, looked up group
// by group, then leaf by leaf, then within the leaf.
int DrawByGap(const RefinedWork& on) {
    const seeding::Tables& t = on.refined.seeding;
    uint64_t r = Draw(on.refined) % t.total;
    int g = 0;
    while (r >= t.group[g]) r -= t.group[g++];
    int l = seeding::GROUP * g;
    while (r >= t.weight[l]) r -= t.weight[l++];
    const uint32_t* chance = t.chance + seeding::LEAF * l;
    int u = 0;
    for (;; u += 8) {  // eight vectors at a time, then one
        uint64_t eight = 0;
        for (int i = 0; i < 8; i++) eight += chance[u + i];
        if (r < eight) break;
        r -= eight;
    }
    for (;; u++) {
        if (r < chance[u]) return seeding::LEAF * l + u;
        r -= chance[u];
    }
}

void WordAt(const seeding::Tables& t, int u, int8_t* word) {
    for (int c = 0; c < DIM; c++) word[c] = static_cast<int8_t>(t.at[c][u]);
}

void AddSeed(const RefinedWork& on, int pick) {
    const int k = on.refined.seeds++;
    WordAt(on.refined.seeding, pick, on.refined.seeding.words[k]);
    MeasureAll(on, on.refined.seeding.words[k], k);
}

// Bits 0 to 7 of x at bits 0, 4, 8, ... 28.
constexpr uint32_t SpreadBits(uint32_t x) {
    uint32_t s = 0;
    for (int b = 0; b < 8; b++) s |= ((x >> b) & 1u) << (4 * b);
    return s;
}
struct SpreadBitsTable {
    uint32_t of[256];
    constexpr SpreadBitsTable() : of() {
        for (int x = 0; x < 256; x++) of[x] = SpreadBits(static_cast<uint32_t>(x));
    }
};
constexpr SpreadBitsTable SPREAD_BITS;

// The distinct vectors' numbers in increasing Morton key (component 0 the
// most significant bit of each four) over the top six bits of each
// component, by a radix sort, 12 bits a pass, that keeps the order of first
// appearance among equal keys: the same order on every machine.
const uint16_t* MortonOrder(const RefinedWork& on) {
    seeding::Tables& t = on.refined.seeding;
    const int distinct = on.distinct.distinct;
    for (int u = 0; u < distinct; u++) {
        const int8_t* v = DistinctVector(on.distinct, u);
        uint32_t key = 0;
        for (int c = 0; c < DIM; c++) key |= SPREAD_BITS.of[static_cast<uint8_t>(v[c] ^ 0x80)] << (DIM - 1 - c);
        t.keys[0][u] = key >> 8;
        t.ids[0][u] = static_cast<uint16_t>(u);
    }
    for (int pass = 0; pass < 2; pass++) {
        const uint32_t* key = t.keys[pass];
        const uint16_t* id = t.ids[pass];
        uint32_t* toKey = t.keys[1 - pass];
        uint16_t* toId = t.ids[1 - pass];
        uint16_t* at = t.bucketStart;
        std::memset(at, 0, sizeof t.bucketStart);
        const int shift = 12 * pass;
        for (int u = 0; u < distinct; u++) at[((key[u] >> shift) & (seeding::BUCKETS - 1)) + 1]++;
        for (int b = 0; b < seeding::BUCKETS; b++) at[b + 1] = static_cast<uint16_t>(at[b + 1] + at[b]);
        for (int u = 0; u < distinct; u++) {
            const int to = at[(key[u] >> shift) & (seeding::BUCKETS - 1)]++;
            toKey[to] = key[u];
            toId[to] = id[u];
        }
    }
    return t.ids[0];
}

// The distinct vectors laid out in Morton order, every gap unbounded, and the
// leaves over them.
void Lay(const RefinedWork& on) {
    seeding::Tables& t = on.refined.seeding;
    const uint16_t* distinctCount = on.distinct.distinctCount;
    const int distinct = on.distinct.distinct;
    const uint16_t* order = MortonOrder(on);
    using seeding::Pair;
    t.leaves = (distinct + seeding::LEAF - 1) / seeding::LEAF;
    for (int u = 0; u < t.leaves * seeding::LEAF; u++) {
        const int id = order[u < distinct ? u : distinct - 1];
        const int8_t* v = DistinctVector(on.distinct, id);
        for (int c = 0; c < DIM; c++) t.at[c][u] = v[c];
        t.pairs[0][u] = Pair(v[0], v[1]);
        t.pairs[1][u] = Pair(v[2], v[3]);
        t.times[u] = u < distinct ? distinctCount[id] : 0;
        t.gap[u] = INT32_MAX;
        t.owner[u] = 0;
    }
    for (int u = 0; u < distinct; u++) t.place[order[u]] = static_cast<uint16_t>(u);
    // Each leaf's box: the least of each component, then the greatest negated.
    for (int l = 0; l < t.leaves; l++) {
        int32_t low[DIM], high[DIM];
        for (int c = 0; c < DIM; c++) {
            const int32_t* x = t.at[c] + seeding::LEAF * l;
            low[c] = high[c] = x[0];
            for (int i = 1; i < seeding::LEAF; i++) {
                low[c] = x[i] < low[c] ? x[i] : low[c];
                high[c] = x[i] > high[c] ? x[i] : high[c];
            }
        }
        t.box[0][l] = Pair(low[0], low[1]);
        t.box[1][l] = Pair(low[2], low[3]);
        t.box[2][l] = Pair(-high[0], -high[1]);
        t.box[3][l] = Pair(-high[2], -high[3]);
        t.most[l] = INT32_MAX;
        t.weight[l] = 0;
    }
    for (int l = t.leaves; l < seeding::LEAVES + seeding::PAST; l++) {  // past the last: none reachable
        for (int j = 0; j < 2 * 2; j++) t.box[j][l] = 0;
        t.most[l] = 0;
    }
    for (int g = 0; g < seeding::LEAVES / seeding::GROUP; g++) t.group[g] = 0;
    t.total = 0;
    on.refined.seeds = 0;
}

}  // namespace

int RoundedMean(int32_t s, int32_t n) {
    int32_t num = 2 * s + n, den = 2 * n;
    return num >= 0 ? num / den : -((-num + den - 1) / den);
}

void SeedChunk(RefinedState& state, uint64_t chunk) { state.generator = 0x6F6D627269736B00u ^ (chunk * 0x9E3779B97F4A7C15u); }

uint64_t Draw(RefinedState& state) {
    uint64_t z = (state.generator += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

void DrawSeeds(const RefinedWork& on, int count, int candidates) {
    FindDistinct(on.distinct, on.chunk.vectors);
    Lay(on);
    AddSeed(on, on.refined.seeding.place[on.distinct.distinctOf[Draw(on.refined) % VECS]]);  // the first drawn by count alone
    // Until every distinct vector is a seed.
    while (on.refined.seeds < count && on.refined.seeding.total != 0) {
        int pick = DrawByGap(on);
        int8_t word[DIM];
        WordAt(on.refined.seeding, pick, word);
        uint64_t most = candidates > 1 ? Fall(on, word, pick) : 0;
        for (int c = 1; c < candidates; c++) {
            const int other = DrawByGap(on);
            WordAt(on.refined.seeding, other, word);
            const uint64_t less = Fall(on, word, other);
            if (less > most) most = less, pick = other;
        }
        AddSeed(on, pick);
    }
}

namespace {

// nearest[] for every vector from the codeword of its distinct vector.
void Spread(const RefinedWork& on) {
    uint8_t* nearest = on.chunk.nearest;
    const uint8_t* cell = on.refined.cell;
    const uint16_t* distinctOf = on.distinct.distinctOf;
    for (int n = 0; n < VECS; n++) nearest[n] = cell[distinctOf[n]];
}

// The codeword of every distinct vector from nearest[].
void Gather(const RefinedWork& on) {
    uint8_t* cell = on.refined.cell;
    const uint8_t* nearest = on.chunk.nearest;
    const uint16_t* distinctFirst = on.distinct.distinctFirst;
    const int distinct = on.distinct.distinct;
    for (int u = 0; u < distinct; u++) cell[u] = nearest[distinctFirst[u]];
}

// Every vector to its nearest codeword, exactly, from cell[] as guesses.
void Reassign(const RefinedWork& on) {
    Spread(on);
    on.refined.search(on.chunk, on.distinct, on.refined.squared, on.kernels);
    Gather(on);
}

}  // namespace

void SeedCodebook(const RefinedWork& on, int effort) {
    const Effort how = EFFORTS[effort - 1];
    DrawSeeds(on, how.seeds, how.candidates);
    if (on.refined.seeds > WORDS) {
        MergeSeeds(on.chunk.book, on.distinct, on.refined, on.kernels);
        Reassign(on);  // a merged cell holds its vectors, not always their nearest
        return;
    }
    // Every seed a codeword; after too few (the chunk codes losslessly),
    // copies of codeword 0, never chosen over it. Each vector's nearest seed
    // is its nearest codeword.
    const seeding::Tables& t = on.refined.seeding;
    for (int k = 0; k < WORDS; k++) std::memcpy(on.chunk.book + DIM * k, t.words[k < on.refined.seeds ? k : 0], DIM);
    for (int u = 0; u < on.distinct.distinct; u++) on.refined.cell[u] = static_cast<uint8_t>(t.owner[t.place[u]]);
}

void UpdateCodewords(const RefinedWork& on) {
    ClearSums(on.chunk);
    SumVectors(on.chunk, on.kernels);
    // Each cell's total error and its worst-served vector, for the empties.
    uint64_t* cost = on.refined.cost;
    int32_t* worst = on.refined.worst;
    int* worstAt = on.refined.worstAt;
    const uint8_t* nearest = on.chunk.nearest;
    const int8_t* vectors = on.chunk.vectors;
    int8_t* book = on.chunk.book;
    const int16_t* counts = on.chunk.counts;
    const int32_t* sums = on.chunk.sums;
    // Only an empty codeword reads them, and most steps have none: a pass
    // over every vector saved.
    bool empty = false;
    for (int k = 0; k < WORDS && !empty; k++) empty = counts[k] == 0;
    if (!empty) {
        for (int k = 0; k < WORDS; k++)
            for (int c = 0; c < DIM; c++) book[DIM * k + c] = static_cast<int8_t>(RoundedMean(sums[DIM * k + c], counts[k]));
        return;
    }
    for (int k = 0; k < WORDS; k++) cost[k] = 0, worst[k] = -1, worstAt[k] = 0;
    for (int n = 0; n < VECS; n++) {
        const int k = nearest[n];
        int32_t d = SquaredDistance(vectors + DIM * n, book + DIM * k);
        cost[k] += static_cast<uint64_t>(d);
        if (d > worst[k]) worst[k] = d, worstAt[k] = n;
    }
    for (int k = 0; k < WORDS; k++) {
        if (counts[k] == 0) continue;
        for (int c = 0; c < DIM; c++) book[DIM * k + c] = static_cast<int8_t>(RoundedMean(sums[DIM * k + c], counts[k]));
    }
    // In increasing number, each empty codeword takes the worst vector of the
    // costliest cell that has not given one yet (the lowest number on a tie).
    for (int k = 0; k < WORDS; k++) {
        if (counts[k] != 0) continue;
        int from = -1;
        for (int j = 0; j < WORDS; j++)
            if (cost[j] > 0 && (from < 0 || cost[j] > cost[from])) from = j;
        if (from < 0) break;  // no cell has any error left to split
        std::memcpy(book + DIM * k, vectors + DIM * worstAt[from], DIM);
        cost[from] = 0;
    }
}

namespace {

// Up to count steps of k-means from cell[], the nearest codeword of every
// distinct vector, which each step keeps so: the codewords to their means,
// then every vector to its nearest, measuring only the codewords that moved
// (with the plain loop, a whole pass).
void Steps(const RefinedWork& on, int count) {
    for (int i = 0; i < count; i++) {
        int8_t before[BOOK];
        std::memcpy(before, on.chunk.book, BOOK);
        Spread(on);
        UpdateCodewords(on);
        uint8_t moved[WORDS];
        int movedCount = 0;
        for (int k = 0; k < WORDS; k++) movedCount += (moved[k] = std::memcmp(before + DIM * k, on.chunk.book + DIM * k, DIM) != 0);
        if (movedCount == 0) return;  // the means are those of this very assignment
        // While many move, a whole pass from the old codewords as guesses
        // costs less; the outcome is the same.
        if (on.refined.search == SearchSquaredPlain || movedCount > WORDS / 4) {
            on.refined.search(on.chunk, on.distinct, on.refined.squared, on.kernels);
            Gather(on);
        } else {
            SearchSquaredMoved(on.chunk, on.distinct, on.refined.squared, on.kernels, on.refined.cell, moved);
        }
    }
}

}  // namespace

void RefineBuffer(const RefinedWork& on, int effort) {
    const Effort how = EFFORTS[effort - 1];
    SeedCodebook(on, effort);
    Steps(on, how.steps);
    if (how.trials > 0) {
        RunTrials(on, how.trials);
        Reassign(on);  // exact again, from the trials' codewords as guesses
        Steps(on, how.after);
    }
    // Each codeword to the rounded mean of the vectors it codes, with the
    // indices kept: the error can only fall, the rounded mean being the
    // integer nearest to them all in squares, component by component.
    Spread(on);
    UpdateCodewords(on);
    PlaceVectors(on.chunk);
}

}  // namespace ombrisk
