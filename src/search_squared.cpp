// The fast squared-error search measures the chunk's distinct vectors only,
// sixteen at a time in 16-bit lanes under AVX2. A squared difference of two
// samples is at most 255 * 255 = 65025, so it is exact as an unsigned 16-bit
// product, and the four are added with saturation at 65535. Below 65535
// saturated sums order and tie exactly as true ones, so a vector whose
// nearest saturated distance is below it has its true nearest codeword, found
// by the plain loop's rule (strictly nearer replaces, codewords in increasing
// number). A vector at 65535 or more from every codeword (an error of 128 a
// sample or worse) is measured again by the plain loop. A codeword equal to
// one with a lower number can never be chosen, so it is never measured.
#include "search_squared.h"

#include <cstring>

#include "cpu.h"
#include "distinct.h"
#include "ombrisk.h"
#include "quantizer.h"

int NearestSquared(const int8_t* vec) {
    int32_t berr = INT32_MAX;
    int bnum = 0;
    for (int k = 0; k < WORDS; k++) {
        const int8_t* word = bbufor + DIM * k;
        int32_t d = 0;
        for (int c = 0; c < DIM; c++) d += (word[c] - vec[c]) * (word[c] - vec[c]);
        if (d < berr) {
            berr = d;
            bnum = k;
        }
    }
    return bnum;
}

void SearchSquaredPlain() {
    for (int n = 0; n < VECS; n++) nearest[n] = static_cast<uint8_t>(NearestSquared(bufor + DIM * n));
}

namespace {

uint8_t found[VECS];  // the codeword of each distinct vector

void DistinctPlain() {
    for (int u = 0; u < distinct; u++) {
        int8_t vec[DIM];
        std::memcpy(vec, &distinctWord[u], DIM);
        found[u] = static_cast<uint8_t>(NearestSquared(vec));
    }
}

}  // namespace

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

namespace {

#define OMBRISK_AVX2 __attribute__((target("avx2")))

constexpr int LANES = 16;

// The codewords that are not duplicates, in increasing number, each as its
// four components and its number, 16-bit.
int16_t kept[WORDS][DIM + 1];
int keptCount = 0;

void KeepDistinctCodewords() {
    constexpr int TABLE = 2 * WORDS;
    uint32_t word[TABLE];
    bool used[TABLE] = {};
    keptCount = 0;
    for (int k = 0; k < WORDS; k++) {
        uint32_t w;
        std::memcpy(&w, bbufor + DIM * k, DIM);
        uint32_t h = (w * 0x9E3779B1u) >> 23;
        while (used[h] && word[h] != w) h = (h + 1) & (TABLE - 1);
        if (used[h]) continue;  // equal to a lower number: never the nearest
        used[h] = true;
        word[h] = w;
        for (int c = 0; c < DIM; c++) kept[keptCount][c] = bbufor[DIM * k + c];
        kept[keptCount++][DIM] = static_cast<int16_t>(k);
    }
}

OMBRISK_AVX2 void DistinctAvx2() {
    KeepDistinctCodewords();
    alignas(32) int16_t vx[DIM][LANES];
    alignas(32) uint16_t best[LANES], num[LANES];
    for (int u0 = 0; u0 < distinct; u0 += LANES) {
        const int lanes = distinct - u0 < LANES ? distinct - u0 : LANES;
        for (int i = 0; i < LANES; i++) {
            int8_t vec[DIM];
            std::memcpy(vec, &distinctWord[u0 + (i < lanes ? i : lanes - 1)], DIM);
            for (int c = 0; c < DIM; c++) vx[c][i] = vec[c];
        }
        __m256i v[DIM];
        for (int c = 0; c < DIM; c++) v[c] = _mm256_load_si256(reinterpret_cast<const __m256i*>(vx[c]));
        __m256i berr = _mm256_set1_epi16(-1);
        __m256i bnum = _mm256_setzero_si256();
        for (int j = 0; j < keptCount; j++) {
            const int16_t* w = kept[j];
            __m256i d0 = _mm256_sub_epi16(v[0], _mm256_set1_epi16(w[0]));
            __m256i d1 = _mm256_sub_epi16(v[1], _mm256_set1_epi16(w[1]));
            __m256i d2 = _mm256_sub_epi16(v[2], _mm256_set1_epi16(w[2]));
            __m256i d3 = _mm256_sub_epi16(v[3], _mm256_set1_epi16(w[3]));
            __m256i d = _mm256_adds_epu16(_mm256_adds_epu16(_mm256_mullo_epi16(d0, d0), _mm256_mullo_epi16(d1, d1)),
                                          _mm256_adds_epu16(_mm256_mullo_epi16(d2, d2), _mm256_mullo_epi16(d3, d3)));
            __m256i nearer = _mm256_min_epu16(berr, d);
            __m256i notNearer = _mm256_cmpeq_epi16(nearer, berr);
            berr = nearer;
            bnum = _mm256_blendv_epi8(_mm256_set1_epi16(w[DIM]), bnum, notNearer);
        }
        _mm256_store_si256(reinterpret_cast<__m256i*>(best), berr);
        _mm256_store_si256(reinterpret_cast<__m256i*>(num), bnum);
        for (int i = 0; i < lanes; i++) {
            if (best[i] != 0xFFFF) {
                found[u0 + i] = static_cast<uint8_t>(num[i]);
            } else {  // saturated: the plain loop tells them apart
                int8_t vec[DIM];
                std::memcpy(vec, &distinctWord[u0 + i], DIM);
                found[u0 + i] = static_cast<uint8_t>(NearestSquared(vec));
            }
        }
    }
}

const bool avx2 = HasAvx2();

}  // namespace

static void SearchDistinct() { avx2 ? DistinctAvx2() : DistinctPlain(); }

#else

static void SearchDistinct() { DistinctPlain(); }

#endif

void SearchSquaredFast() {
    FindDistinct();
    SearchDistinct();
    for (int n = 0; n < VECS; n++) nearest[n] = found[distinctOf[n]];
}
