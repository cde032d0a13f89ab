#include "engine/transforms.h"

#include <cstring>

#include "engine/kernels/cpu.h"
#include "format/record.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace ombrisk {

// The interleaved layout pairs samples a quarter of a chunk apart, so a
// vector spans the whole chunk and its components are far less alike than
// four neighbouring samples.
constexpr int QUARTER = CHUNK / DIM;

void Encode(bool interleaved, const int8_t* samples, int8_t* vectors) {
    const int8_t* __restrict in = samples;
    int8_t* __restrict out = vectors;
    if (interleaved) {
        for (int n = 0; n < VECS; n++)
            for (int c = 0; c < DIM; c++) out[DIM * n + c] = in[n + QUARTER * c];
    } else {
        std::memcpy(out, in, CHUNK);
    }
}

void Uncode(bool interleaved, const int8_t* vectors, int8_t* samples) {
    const int8_t* __restrict in = vectors;
    int8_t* __restrict out = samples;
    if (interleaved) {
        for (int n = 0; n < VECS; n++)
            for (int c = 0; c < DIM; c++) out[n + QUARTER * c] = in[DIM * n + c];
    } else {
        std::memcpy(out, in, CHUNK);
    }
}

void LowPassPlain(int8_t* samples, int8_t& previous) {
    // y = x - floor((x - y') / 4) is ceil((3x + y') / 4), that is
    // (3x + 3 + y') >> 2 with an arithmetic shift: one addition and one shift
    // from one sample to the next. The rounding is part of the output (a
    // constant approached from above settles one above it).
    int8_t* __restrict x = samples;
    int y = previous;
    previous = x[CHUNK - 1];  // raw, taken before the loop filters it
    for (int i = 0; i < CHUNK; i++) {
        y = (3 * x[i] + 3 + y) >> 2;
        x[i] = static_cast<int8_t>(y);  // lies between x and the previous y: no wrap
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

namespace {

// The same filter eight samples at a time. With a = 3x + 3 the step is
// y = floor((a + y') / 4), and nested floors fold into one, since
// floor((m + floor(z / 4)) / 4) = floor((4m + z) / 16) for integers m and z:
//   y[j] = floor((a[0] + 4 a[1] + ... + 4^j a[j] + y') / 4^(j + 1))
// for the samples j = 0..7 of a block, y' the one before it. The weighted
// sums are a prefix sum (below 2^24 in size), the division an arithmetic
// shift, and only y[7] = (sum + y') >> 16 is carried from block to block.
__attribute__((target("avx2"))) void LowPassAvx2(int8_t* x, int8_t& previous) {
    int y = previous;
    previous = x[CHUNK - 1];
    const __m256i weight = _mm256_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14);  // 4^j as shifts
    const __m256i scale = _mm256_setr_epi32(2, 4, 6, 8, 10, 12, 14, 16);  // 4^(j + 1)
    const __m256i three = _mm256_set1_epi32(3);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (int i = 0; i < CHUNK; i += 32) {
        __m256i out[4];
        for (int b = 0; b < 4; b++) {
            __m256i v = _mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x + i + 8 * b)));
            __m256i sum = _mm256_sllv_epi32(_mm256_add_epi32(_mm256_add_epi32(v, _mm256_add_epi32(v, v)), three), weight);
            sum = _mm256_add_epi32(sum, _mm256_slli_si256(sum, 4));
            sum = _mm256_add_epi32(sum, _mm256_slli_si256(sum, 8));
            // The low half's total into the high half.
            sum = _mm256_add_epi32(sum, _mm256_shuffle_epi32(_mm256_permute2x128_si256(sum, sum, 0x08), _MM_SHUFFLE(3, 3, 3, 3)));
            out[b] = _mm256_srav_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(y)), scale);
            y = (_mm256_extract_epi32(sum, 7) + y) >> 16;
        }
        // 32 values in -128..127 back to bytes, in order.
        __m256i bytes = _mm256_packs_epi16(_mm256_packs_epi32(out[0], out[1]), _mm256_packs_epi32(out[2], out[3]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(x + i), _mm256_permutevar8x32_epi32(bytes, order));
    }
}

}  // namespace

void LowPass(int8_t* samples, int8_t& previous) {
    HasAvx2() ? LowPassAvx2(samples, previous) : LowPassPlain(samples, previous);
}
Level LowPassLevel() { return HasAvx2() ? Level::avx2 : Level::plain; }

#else

void LowPass(int8_t* samples, int8_t& previous) { LowPassPlain(samples, previous); }
Level LowPassLevel() { return Level::plain; }

#endif

}  // namespace ombrisk
