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

void ClearSums(Encoder& e) {
    std::memset(e.sums, 0, sizeof(int32_t) * BOOK);
    std::memset(e.counts, 0, sizeof(int16_t) * WORDS);
}

// The sums are made in SUM_SETS sets (kernels/sum_sets.h) and added
// together at the end: integer sums do not depend on the order they are made
// in.

namespace {

// The sets into sums and counts.
void MergeSums(Encoder& e) {
    const auto& setSums = e.setSums;
    const auto& setCounts = e.setCounts;
    int32_t* sums = e.sums;
    int16_t* counts = e.counts;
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

void SumSetsPlain(Encoder& e) { SumSets(e); }

void SumVectors(Encoder& e) {
    std::memset(e.setSums, 0, sizeof e.setSums);
    std::memset(e.setCounts, 0, sizeof e.setCounts);
    e.kernels != nullptr ? e.kernels->sums(e) : SumSetsPlain(e);
    MergeSums(e);
}


void PlaceVectors(Encoder& e) {
    std::memcpy(e.indices, e.nearest, VECS);
    Unpack(e);
}

void Unpack(Encoder& e) {
    int8_t* vec = e.vectors;
    const int8_t* book = e.book;
    const uint8_t* backed = e.indices;
    for (int ivec = VECS; ivec > 0; ivec--, vec += DIM) std::memcpy(vec, book + DIM * *backed++, DIM);
}

}  // namespace ombrisk
