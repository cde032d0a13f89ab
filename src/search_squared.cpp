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

#define OMBRISK_AVX2 __attribute__((target("avx2,popcnt")))

constexpr int LANES = 16;

// The codewords that are not duplicates, in increasing number, each as its
// four components and its number, 16-bit; and for every codeword, the kept
// one equal to it.
int16_t kept[WORDS][DIM + 1];
int keptCount = 0;
uint8_t keptOf[WORDS];
alignas(32) int32_t keptAt[DIM][WORDS];  // the same, component-major

void KeepDistinctCodewords() {
    constexpr int TABLE = 2 * WORDS;
    uint32_t word[TABLE];
    int16_t owner[TABLE];
    for (int16_t& o : owner) o = -1;
    keptCount = 0;
    for (int k = 0; k < WORDS; k++) {
        uint32_t w;
        std::memcpy(&w, bbufor + DIM * k, DIM);
        uint32_t h = (w * 0x9E3779B1u) >> 23;
        while (owner[h] >= 0 && word[h] != w) h = (h + 1) & (TABLE - 1);
        if (owner[h] >= 0) {  // equal to a lower number: never the nearest
            keptOf[k] = static_cast<uint8_t>(owner[h]);
            continue;
        }
        owner[h] = static_cast<int16_t>(keptCount);
        keptOf[k] = static_cast<uint8_t>(keptCount);
        word[h] = w;
        for (int c = 0; c < DIM; c++) kept[keptCount][c] = bbufor[DIM * k + c], keptAt[c][keptCount] = bbufor[DIM * k + c];
        kept[keptCount++][DIM] = static_cast<int16_t>(k);
    }
}

// Squared distances of the 16 vectors in v from codeword word, in 16-bit
// lanes, saturated at 65535.
OMBRISK_AVX2 inline __m256i Distances(const __m256i* v, const int16_t* word) {
    __m256i d0 = _mm256_sub_epi16(v[0], _mm256_set1_epi16(word[0]));
    __m256i d1 = _mm256_sub_epi16(v[1], _mm256_set1_epi16(word[1]));
    __m256i d2 = _mm256_sub_epi16(v[2], _mm256_set1_epi16(word[2]));
    __m256i d3 = _mm256_sub_epi16(v[3], _mm256_set1_epi16(word[3]));
    return _mm256_adds_epu16(_mm256_adds_epu16(_mm256_mullo_epi16(d0, d0), _mm256_mullo_epi16(d1, d1)),
                             _mm256_adds_epu16(_mm256_mullo_epi16(d2, d2), _mm256_mullo_epi16(d3, d3)));
}

// The plain loop's rule in 16-bit lanes for the distinct vectors in ids
// (16 at most, the last repeated into the lanes left over), over the kept
// codewords listed in list, increasing.
OMBRISK_AVX2 void MeasureBatch(const uint16_t* ids, int lanes, const uint8_t* list, int count) {
    alignas(32) int16_t vx[DIM][LANES];
    alignas(32) uint16_t best[LANES], num[LANES];
    for (int i = 0; i < LANES; i++) {
        const int8_t* vec = reinterpret_cast<const int8_t*>(&distinctWord[ids[i < lanes ? i : lanes - 1]]);
        for (int c = 0; c < DIM; c++) vx[c][i] = vec[c];
    }
    __m256i v[DIM];
    for (int c = 0; c < DIM; c++) v[c] = _mm256_load_si256(reinterpret_cast<const __m256i*>(vx[c]));
    __m256i berr = _mm256_set1_epi16(-1);
    __m256i bnum = _mm256_setzero_si256();
    for (int i = 0; i < count; i++) {
        const int16_t* w = kept[list[i]];
        __m256i nearer = _mm256_min_epu16(berr, Distances(v, w));
        __m256i notNearer = _mm256_cmpeq_epi16(nearer, berr);
        berr = nearer;
        bnum = _mm256_blendv_epi8(_mm256_set1_epi16(w[DIM]), bnum, notNearer);
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(best), berr);
    _mm256_store_si256(reinterpret_cast<__m256i*>(num), bnum);
    for (int i = 0; i < lanes; i++) {
        if (best[i] != 0xFFFF) {
            found[ids[i]] = static_cast<uint8_t>(num[i]);
        } else {  // saturated: the plain loop tells them apart
            found[ids[i]] = static_cast<uint8_t>(NearestSquared(reinterpret_cast<const int8_t*>(&distinctWord[ids[i]])));
        }
    }
}

// Guesses. The pass before left each vector a codeword g (nearest[]; any
// codeword would do, it only decides how much is measured). A batch's
// vectors share g, and U is the largest of their squared distances from g.
// A codeword w with |w - g|^2 > 4U is farther than g from every one of them,
// by the triangle inequality (|v - w| >= |w - g| - |v - g| > |v - g|), so it
// can be neither nearest nor tied; the rest, g among them, are measured.
int32_t Squared(const int16_t* a, const int16_t* b) {
    int32_t d = 0;
    for (int c = 0; c < DIM; c++) d += (a[c] - b[c]) * (a[c] - b[c]);
    return d;
}

// The numbers j < count with d[j] <= limit, increasing, into list (which
// has room for 8 more than WORDS): eight at a time, each set of eight
// written whole from a table of the positions of the set bits of a byte.
OMBRISK_AVX2 int Within(const int32_t* d, int count, int32_t limit, uint8_t* list) {
    static const struct Bits {
        uint64_t at[256];
        Bits() {
            for (int m = 0; m < 256; m++) {
                at[m] = 0;
                for (int bit = 0, i = 0; bit < 8; bit++)
                    if (m >> bit & 1) at[m] |= static_cast<uint64_t>(bit) << (8 * i++);
            }
        }
    } bits;
    const __m256i lim = _mm256_set1_epi32(limit);
    int n = 0;
    for (int j = 0; j < count; j += 8) {
        const __m256i far = _mm256_cmpgt_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(d + j)), lim);
        unsigned m = ~static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(far))) & 0xFF;
        if (count - j < 8) m &= (1u << (count - j)) - 1;
        const uint64_t at = bits.at[m] + static_cast<uint64_t>(j) * 0x0101010101010101u;
        std::memcpy(list + n, &at, 8);
        n += __builtin_popcount(m);
    }
    return n;
}

OMBRISK_AVX2 void DistinctAvx2() {
    KeepDistinctCodewords();
    // Each distinct vector's guess, as a kept codeword.
    static uint8_t guess[VECS];
    for (int n = 0; n < VECS; n++) guess[distinctOf[n]] = keptOf[nearest[n]];
    // The distinct vectors by guess.
    static int start[WORDS + 1];
    static uint16_t byGuess[VECS];
    std::memset(start, 0, sizeof start);
    for (int u = 0; u < distinct; u++) start[guess[u] + 1]++;
    for (int j = 0; j < keptCount; j++) start[j + 1] += start[j];
    {
        int at[WORDS];
        std::memcpy(at, start, sizeof at);
        for (int u = 0; u < distinct; u++) byGuess[at[guess[u]]++] = static_cast<uint16_t>(u);
    }
    alignas(32) int32_t between[WORDS];  // from the group's codeword to each kept one
    uint8_t list[WORDS + 8];
    for (int g = 0; g < keptCount; g++) {
        if (start[g] == start[g + 1]) continue;
        for (int j = 0; j < keptCount; j++) {
            int32_t d = 0;
            for (int c = 0; c < DIM; c++) d += (keptAt[c][j] - kept[g][c]) * (keptAt[c][j] - kept[g][c]);
            between[j] = d;
        }
        for (int b = start[g]; b < start[g + 1]; b += LANES) {
            const int lanes = start[g + 1] - b < LANES ? start[g + 1] - b : LANES;
            int64_t most = 0;
            for (int i = 0; i < lanes; i++) {
                int16_t v[DIM];
                const int8_t* vec = reinterpret_cast<const int8_t*>(&distinctWord[byGuess[b + i]]);
                for (int c = 0; c < DIM; c++) v[c] = vec[c];
                const int32_t d = Squared(v, kept[g]);
                if (d > most) most = d;
            }
            const int count = Within(between, keptCount, static_cast<int32_t>(4 * most), list);
            MeasureBatch(byGuess + b, lanes, list, count);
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
