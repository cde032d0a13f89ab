#include "engine/codewords.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

#include "engine/kernels/kernels.h"
#include "engine/state.h"

namespace ombrisk {

void ClearSums(ChunkBuffers& c) {
    std::memset(c.sums, 0, sizeof(int32_t) * BOOK);
    std::memset(c.counts, 0, sizeof(int16_t) * WORDS);
}

// The sums are made in SUM_SETS sets (kernels/sum_sets.h) and added
// together at the end: integer sums do not depend on the order they are made
// in.

namespace {

// The sets into sums and counts.
void MergeSums(ChunkBuffers& c) {
    const auto& setSums = c.setSums;
    const auto& setCounts = c.setCounts;
    int32_t* sums = c.sums;
    int16_t* counts = c.counts;
    for (int j = 0; j < BOOK; j++) sums[j] += setSums[0][j] + setSums[1][j] + setSums[2][j] + setSums[3][j];
    for (int k = 0; k < WORDS; k++)
        counts[k] = static_cast<int16_t>(counts[k] + setCounts[0][k] + setCounts[1][k] + setCounts[2][k] + setCounts[3][k]);
}

// Each vector widened to four 32-bit lanes and added as one word, with the
// vector instructions every processor of its kind has.
void AddVector(int32_t* sum, const int8_t* vec) {
#if defined(__SSE2__)
    int32_t word;
    std::memcpy(&word, vec, DIM);
    __m128i x = _mm_cvtsi32_si128(word);
    x = _mm_unpacklo_epi8(x, x);
    x = _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 24);  // each byte sign-extended
    __m128i* at = reinterpret_cast<__m128i*>(sum);
    _mm_store_si128(at, _mm_add_epi32(_mm_load_si128(at), x));
#elif defined(__ARM_NEON)
    int32_t word;
    std::memcpy(&word, vec, DIM);
    const int16x4_t x = vget_low_s16(vmovl_s8(vreinterpret_s8_s32(vdup_n_s32(word))));
    vst1q_s32(sum, vaddq_s32(vld1q_s32(sum), vmovl_s16(x)));
#else
    for (int c = 0; c < DIM; c++) sum[c] += vec[c];
#endif
}

#include "engine/kernels/sum_sets.h"

}  // namespace

void SumSetsPlain(ChunkBuffers& c) { SumSets(c); }

void SumVectors(ChunkBuffers& c, const Kernels* kernels) {
    std::memset(c.setSums, 0, sizeof c.setSums);
    std::memset(c.setCounts, 0, sizeof c.setCounts);
    kernels != nullptr ? kernels->sums(c) : SumSetsPlain(c);
    MergeSums(c);
}



void PlaceVectors(ChunkBuffers& c) {
    std::memcpy(c.indices, c.nearest, VECS);
    Unpack(c);
}

void Unpack(ChunkBuffers& c) {
    int8_t* vec = c.vectors;
    const int8_t* book = c.book;
    const uint8_t* backed = c.indices;
    for (int ivec = VECS; ivec > 0; ivec--, vec += DIM) std::memcpy(vec, book + DIM * *backed++, DIM);
}

}  // namespace ombrisk
