// What the refined training's merging (merge.h) works on: the seeding's
// cells, each the sum and count of its vectors and its mean in fixed point,
// in slots 0 to live - 1, which cell every seed's went into, and a
// tournament over the slots for the cheapest merge.
#pragma once

#include <cstdint>

#include "engine/refined/seed_tables.h"
#include "format/record.h"

namespace ombrisk::merging {

constexpr int SEEDS = seeding::SEEDS;  // at most, the cells it starts from (a power of two)
constexpr int SHIFT = 6;     // a mean is held in 64ths: a difference within 255 * 64, four squares below 2^30
constexpr int LANES = 8;     // at most, the slots a screen tries at once (merge_lanes.h)

struct Tables {
    int32_t sum[SEEDS][DIM];
    int32_t count[SEEDS];
    alignas(64) int32_t mean[DIM][SEEDS];  // component-major
    // The same means and the counts as floats, for the screen that passes
    // by the slots that cannot be nearer (merge.cpp); past the last live
    // slot, a mean too far to pass.
    alignas(64) float meanOf[DIM][SEEDS + LANES];
    alignas(64) float countOf[SEEDS + LANES];
    // Each slot's nearest, j: the slot whose merge with it costs the least;
    // top / below = count_j d / (count_s + count_j), d the squared distance
    // of their means, so that the merge adds count_s top / below to the
    // squared error, in 4096ths; that fraction as a float raised a little,
    // for the screens; and the cost itself, cost + rest / below.
    int32_t nearest[SEEDS];
    uint64_t top[SEEDS], below[SEEDS + LANES];
    alignas(64) float value[SEEDS + LANES];
    // A cost no less than each slot's least, found by a scan's first pass
    // or given it (infinite: none given), to screen the scan from.
    alignas(64) float least[SEEDS + 2 * LANES];
    uint64_t cost[SEEDS + LANES], rest[SEEDS + LANES];
    // The cell found nearest (by its number) and what had become of it then:
    // once it has merged since, the slot's nearest is to be found again.
    int32_t partner[SEEDS];
    uint32_t seen[SEEDS];
    int32_t id[SEEDS];       // the seed the cell in the slot is numbered by
    // Per seed numbering a cell: its slot, and how often it has merged.
    int32_t slotOf[SEEDS];
    uint32_t merges[SEEDS];
    int32_t into[SEEDS];     // per seed, the seed whose cell its own went into (itself: still a cell)
    int32_t word[SEEDS];     // per seed numbering a cell at the end, its codeword
    uint8_t wordOf[SEEDS];   // per seed, the codeword its cell went into at the end
    int live;

    // The tournament: node i's winner is the slot of least cost (the lower
    // on an exact tie) under it; the leaves, from node size on, are the slots.
    int32_t winner[2 * SEEDS];
    int size;
};

// The squared distance of the means of slots a and b.
inline uint32_t Squared(const Tables& t, int a, int b) {
    uint32_t d = 0;
    for (int c = 0; c < DIM; c++) {
        const int32_t x = t.mean[c][a] - t.mean[c][b];
        d += static_cast<uint32_t>(x * x);
    }
    return d;
}

// Whether merging slot a with its nearest costs strictly less than slot b
// with its: the whole parts, then the fractions crossed (each rest below its
// below, below 2^14).
inline bool Cheaper(const Tables& t, int a, int b) {
    return t.cost[a] != t.cost[b] ? t.cost[a] < t.cost[b] : t.rest[a] * t.below[b] < t.rest[b] * t.below[a];
}

// Slot j, at squared distance d, offered as slot s's nearest: taken if
// nearer than the nearest so far, decided in integers without division by
// crossing the denominators (every factor below 2^30, 2^13 and 2^13). The
// offers come in increasing slot order, so a tie keeps the lower.
inline void Offer(Tables& t, int s, int j, uint32_t d) {
    const uint64_t nj = static_cast<uint64_t>(t.count[j]);
    const uint64_t top = nj * d, below = static_cast<uint64_t>(t.count[s]) + nj;
    if (t.nearest[s] >= 0 && top * t.below[s] >= t.top[s] * below) return;
    t.nearest[s] = j, t.top[s] = top, t.below[s] = below;
    t.value[s] = static_cast<float>(static_cast<double>(top) / static_cast<double>(below) * (1 + 0x1p-18));
}

// Slot s with no nearest yet.
inline void Unknown(Tables& t, int s) {
    t.nearest[s] = -1;
    t.value[s] = __builtin_inff();
}

// Slot s, with no nearest yet, screened from just above least, a cost
// found in floats (a few roundings from the exact one, far within the
// 2^-12 added): every slot whose exact cost is at most the least still
// passes, so the nearest found is the one a screen from nothing finds. The
// smallest normal float keeps a least of 0 (two equal means) passable.
inline void Bound(Tables& t, int s, float least) {
    if (least < __builtin_inff()) t.value[s] = least * (1 + 0x1p-12f) + 0x1p-126f;
}

// What merging slot s with its nearest adds to the squared error.
inline void Priced(Tables& t, int s) {
    const uint64_t added = static_cast<uint64_t>(t.count[s]) * t.top[s];  // below 2^56
    t.cost[s] = added / t.below[s];
    t.rest[s] = added % t.below[s];
    t.partner[s] = t.id[t.nearest[s]];
    t.seen[s] = t.merges[t.partner[s]];
}

}  // namespace ombrisk::merging
