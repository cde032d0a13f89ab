// What the refined training's seeding works on: k-means++ state per distinct
// vector, component-major, and a tree over it that lets a new seed pass by
// every vector it cannot take.
//
// The vectors are laid out in Morton order (the bits of their four
// components interleaved), cut into leaves of LEAF vectors (the last one
// padded with copies of its last vector with count 0, never drawn), and the
// leaves into a binary tree, each node the box of its vectors, the largest
// gap among them and the sum of their weights. A vector in a box at a squared
// distance of at least the box's largest gap from a new seed is at least that
// far from the seed, so it cannot come strictly nearer: the whole node is
// passed by. Late in the seeding, when every gap is small, a seed measures a
// few leaves near it. A candidate is judged on the leaves around its own.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

#include "format/record.h"

namespace ombrisk::seeding {

constexpr int LEAF = 64;                   // vectors a leaf
constexpr int LEAVES = VECS / LEAF;        // at most
constexpr int NODES = 2 * LEAVES - 1;      // at most
constexpr int BUCKETS = 4096;              // of the sort that lays the vectors out
constexpr int SIDE = 1;                    // leaves on each side of a candidate's own that its fall is summed over

// A node of the tree, in preorder: its left child is the next node; right,
// the number of its right one. It covers leaves first to last - 1.
struct Node {
    // The box of its vectors: the least of each component, then the
    // greatest of each negated.
    alignas(16) int16_t box[2 * DIM];
    int32_t most;                 // the largest gap of its vectors
    int32_t right;
    int32_t first, last;
    uint64_t weight;              // gap * count over its vectors
    bool Leaf() const { return last - first == 1; }
};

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
    Node nodes[NODES];  // nodes[0] the root; its weight the total of the draws
    int16_t leafBox[LEAVES][2 * DIM];  // the box of each leaf, as Node::box
    int leaves;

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

// The squared distance from word to the box of node n: per component, how
// far the word lies below its least or above its greatest (at most one of
// the two is positive), squared and added.
inline int32_t ToBox(const Node& n, const int8_t* word) {
#if defined(__SSE2__)
    const __m128i w = _mm_set_epi16(static_cast<int16_t>(-word[3]), static_cast<int16_t>(-word[2]),
                                    static_cast<int16_t>(-word[1]), static_cast<int16_t>(-word[0]), word[3], word[2], word[1], word[0]);
    const __m128i out = _mm_max_epi16(_mm_sub_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(n.box)), w), _mm_setzero_si128());
    __m128i d = _mm_madd_epi16(out, out);
    d = _mm_add_epi32(d, _mm_shuffle_epi32(d, 0x4E));
    d = _mm_add_epi32(d, _mm_shuffle_epi32(d, 0xB1));
    return _mm_cvtsi128_si32(d);
#elif defined(__ARM_NEON)
    const int16_t v[2 * DIM] = {word[0], word[1], word[2], word[3], static_cast<int16_t>(-word[0]), static_cast<int16_t>(-word[1]),
                                static_cast<int16_t>(-word[2]), static_cast<int16_t>(-word[3])};
    const int16x8_t out = vmaxq_s16(vsubq_s16(vld1q_s16(n.box), vld1q_s16(v)), vdupq_n_s16(0));
    return vaddvq_s32(vaddq_s32(vmull_s16(vget_low_s16(out), vget_low_s16(out)), vmull_s16(vget_high_s16(out), vget_high_s16(out))));
#else
    int32_t d = 0;
    for (int c = 0; c < DIM; c++) {
        const int32_t below = n.box[c] - word[c], above = n.box[DIM + c] + word[c];
        const int32_t out = below > above ? below : above;
        d += out > 0 ? out * out : 0;
    }
    return d;
#endif
}

// Whether no vector of node n can come strictly nearer to word than its gap:
// the box is as far from word as the node's largest gap.
inline bool Beyond(const Node& n, const int8_t* word) { return ToBox(n, word) >= n.most; }

}  // namespace ombrisk::seeding
