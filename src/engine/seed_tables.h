// What the refined training's seeding works on: k-means++ state per distinct
// vector, component-major and padded to whole blocks (padding has count 0,
// so it is never drawn). A new seed is measured against every vector in one
// straight pass, by the kernels in use (search_kernels.h): at these sizes
// that is cheaper than any bookkeeping to pass vectors by (cells kept in
// order of gap, passed by with the triangle inequality, took twice as long).
#pragma once

#include <cstdint>

#include "classic.h"

namespace seeding {

constexpr int BLOCK = 64;  // vectors a block of the draws

// Per distinct vector: its components; the same two by two as 16-bit pairs
// (components 0 and 1, 2 and 3), so that one multiply-add squares and adds
// two differences (each within -255..255); how often it occurs; its squared
// distance to the nearest seed so far (its gap) and that seed's number.
extern int32_t at[DIM][VECS];
extern uint32_t pairs[2][VECS];
extern uint32_t times[VECS];
extern int32_t gap[VECS];
extern int32_t owner[VECS];
extern uint64_t blockWeight[VECS / BLOCK];  // gap * count over each block, for the draws
extern uint64_t total;                      // and over all
extern int blocks;

inline uint32_t Pair(int a, int b) {
    return static_cast<uint16_t>(a) | static_cast<uint32_t>(static_cast<uint16_t>(b)) << 16;
}

}  // namespace seeding
