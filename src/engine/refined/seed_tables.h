// What the refined training's seeding works on: k-means++ state per distinct
// vector, component-major, cut into leaves that let a new seed pass by every
// vector it cannot take.
//
// The vectors are laid out in Morton order (the bits of their four
// components interleaved), cut into leaves of LEAF vectors (the last one
// padded with copies of its last vector with count 0, never drawn), each
// leaf the box of its vectors, the largest gap among them and the sum of
// their weights. A vector in a box at a squared distance of at least the
// box's largest gap from a new seed is at least that far from the seed, so
// it cannot come strictly nearer: the whole leaf is passed by. Late in the
// seeding, when every gap is small, a seed measures a few leaves near it. A
// candidate is judged on its own leaf.
#pragma once

#include <cstdint>

#include "format/record.h"

namespace ombrisk::seeding {

constexpr int SEEDS = 2048;                // at most, drawn for a chunk
constexpr int LEAF = 64;                   // vectors a leaf
constexpr int LEAVES = VECS / LEAF;        // at most
constexpr int PAST = 8;                    // leaves past the last a register of box tests may read
constexpr int GROUP = 8;                   // leaves a group: a draw looks up the group, then the leaf
constexpr int BUCKETS = 4096;              // of the sort that lays the vectors out

struct Tables {
    // Per laid vector: its components; the same two by two as 16-bit pairs
    // (components 0 and 1, 2 and 3), so that one multiply-add squares and adds
    // two differences (each within -255..255); how often it occurs; its squared
    // distance to the nearest seed so far (its gap) and that seed's number.
    alignas(64) int32_t at[DIM][VECS];
    alignas(64) uint32_t pairs[2][VECS];
    alignas(64) uint32_t times[VECS];
    alignas(64) int32_t gap[VECS];
    alignas(64) int32_t owner[VECS];
    alignas(64) uint32_t chance[VECS];  // gap * count: how likely it is drawn (below 2^31)
    // Per leaf (past the last, none a word can reach): its box, the least
    // of each component then the greatest of each negated, as 16-bit pairs
    // like pairs above; the largest gap of its vectors; and the sum of
    // their weights.
    alignas(64) uint32_t box[2 * 2][LEAVES + PAST];
    alignas(64) int32_t most[LEAVES + PAST];
    uint64_t weight[LEAVES];
    int leaves;
    uint64_t group[LEAVES / GROUP];  // the weight of each group of leaves
    uint64_t total;                  // of them all: what the draws are out of
    int8_t words[SEEDS][DIM];  // the seeds

    // Where each distinct vector is laid (distinct.h numbers them), and the
    // Morton keys, numbers and buckets of the sort that lays them.
    uint16_t place[VECS];
    uint32_t keys[2][VECS];
    uint16_t ids[2][VECS];
    uint16_t bucketStart[BUCKETS + 1];
};

inline uint32_t Pair(int a, int b) {
    return static_cast<uint16_t>(a) | static_cast<uint32_t>(static_cast<uint16_t>(b)) << 16;
}

}  // namespace ombrisk::seeding
