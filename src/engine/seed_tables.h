// What the refined training's seeding works on: k-means++ state per distinct
// vector, component-major and padded to whole blocks (padding has count 0,
// so it is never drawn). A new seed is measured against every vector in one
// straight pass, by the kernels in use (kernels/search_kernels.h): at these
// sizes that is cheaper than any bookkeeping to pass vectors by (cells kept
// in order of gap, passed by with the triangle inequality, took twice as long).
#pragma once

#include <cstdint>

#include "format/record.h"

namespace ombrisk::seeding {

constexpr int BLOCK = 64;  // vectors a block of the draws

struct Tables {
    // Per distinct vector: its components; the same two by two as 16-bit pairs
    // (components 0 and 1, 2 and 3), so that one multiply-add squares and adds
    // two differences (each within -255..255); how often it occurs; its squared
    // distance to the nearest seed so far (its gap) and that seed's number.
    alignas(64) int32_t at[DIM][VECS];
    alignas(64) uint32_t pairs[2][VECS];
    alignas(64) uint32_t times[VECS];
    alignas(64) int32_t gap[VECS];
    alignas(64) int32_t owner[VECS];
    uint64_t blockWeight[VECS / BLOCK];  // gap * count over each block, for the draws
    uint64_t total;                      // and over all
    int blocks;
};

inline uint32_t Pair(int a, int b) {
    return static_cast<uint16_t>(a) | static_cast<uint32_t>(static_cast<uint16_t>(b)) << 16;
}

}  // namespace ombrisk::seeding
