// The fast squared-error search: for every vector the same codeword as
// NearestSquared, found by measuring far fewer codewords.
//
// Why it stays exact.
//  1. Distinct vectors. Equal vectors have the same nearest codeword, so a
//     pass measures the chunk's distinct vectors only.
//  2. Duplicates. A codeword equal to one with a lower number is never
//     picked (it is exactly as near, and the lower number wins), so it is
//     never measured.
//  3. Guesses. Every vector has a guess g, the codeword the pass before gave
//     it (nearest[]; any codeword would do, it only decides how much is
//     measured). Vectors are grouped by guess and each group cut into batches
//     of 16; U is the largest squared distance of a batch's vectors from g.
//     A codeword w with |w - g|^2 > 4U is farther than g from every one of
//     them, by the triangle inequality (|v - w| >= |w - g| - |v - g| >
//     |v - g|), so it can be neither nearest nor tied. The others, g among
//     them, are measured in increasing number, a strictly smaller distance
//     replacing the best: the plain loop over a subset holding every
//     codeword it could pick.
//  4. 16-bit lanes (AVX2). A squared difference of two samples is at most
//     255^2 = 65025, exact as an unsigned 16-bit product, and the four are
//     added with saturation at 65535. Below that, saturated sums order and
//     tie exactly as true ones; a vector whose best is 65535 (an error of
//     128 a sample or worse) is measured again by the plain loop.
#include "search_squared.h"

#include <cstring>

#include "cpu.h"
#include "distinct.h"
#include "ombrisk.h"
#include "quantizer.h"
#include "set_bits.h"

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

constexpr int LANES = 16;  // vectors a batch

uint8_t found[VECS];  // the codeword found for each distinct vector

const int8_t* DistinctVector(int u) { return reinterpret_cast<const int8_t*>(&distinctWord[u]); }

// The codewords that are not duplicates, in increasing number, each as its
// four components and its number; component-major as well; and for every
// codeword, the kept one equal to it.
int16_t kept[WORDS][DIM + 1];
alignas(32) int32_t keptAt[DIM][WORDS];
int keptCount = 0;
uint8_t keptOf[WORDS];

void KeepDistinctCodewords() {
    constexpr int TABLE = 2 * WORDS;  // open addressing, at most half full
    uint32_t word[TABLE];
    int16_t owner[TABLE];
    for (int16_t& o : owner) o = -1;
    keptCount = 0;
    for (int k = 0; k < WORDS; k++) {
        uint32_t w;
        std::memcpy(&w, bbufor + DIM * k, DIM);
        uint32_t h = (w * 0x9E3779B1u) >> 23;
        while (owner[h] >= 0 && word[h] != w) h = (h + 1) & (TABLE - 1);
        if (owner[h] < 0) {
            owner[h] = static_cast<int16_t>(keptCount);
            word[h] = w;
            for (int c = 0; c < DIM; c++) kept[keptCount][c] = keptAt[c][keptCount] = bbufor[DIM * k + c];
            kept[keptCount++][DIM] = static_cast<int16_t>(k);
        }
        keptOf[k] = static_cast<uint8_t>(owner[h]);
    }
}

// The distinct vectors grouped by guess (a kept codeword): group g is
// byGuess[start[g]] to byGuess[start[g + 1] - 1].
int start[WORDS + 1];
uint16_t byGuess[VECS];

void GroupByGuess() {
    static uint8_t guess[VECS];
    for (int u = 0; u < distinct; u++) guess[u] = keptOf[nearest[distinctFirst[u]]];
    int at[WORDS + 1] = {};
    for (int u = 0; u < distinct; u++) at[guess[u] + 1]++;
    for (int g = 0; g < keptCount; g++) at[g + 1] += at[g];
    std::memcpy(start, at, sizeof start);
    for (int u = 0; u < distinct; u++) byGuess[at[guess[u]]++] = static_cast<uint16_t>(u);
}

__attribute__((always_inline)) inline int32_t Squared(const int8_t* v, const int16_t* w) {
    int32_t d = 0;
    for (int c = 0; c < DIM; c++) d += (v[c] - w[c]) * (v[c] - w[c]);
    return d;
}

// The kernels: Within lists the kept codewords j with d[j] <= limit,
// increasing, into list (room for 8 more than WORDS); Measure finds the
// codeword of each distinct vector in ids (lanes of them, at most 16) among
// the kept codewords in list.
int WithinPlain(const int32_t* d, int count, int32_t limit, uint8_t* list) {
    int n = 0;
    for (int j = 0; j < count; j++) {
        list[n] = static_cast<uint8_t>(j);
        n += d[j] <= limit;
    }
    return n;
}

void MeasurePlain(const uint16_t* ids, int lanes, const uint8_t* list, int count) {
    for (int i = 0; i < lanes; i++) {
        const int8_t* vec = DistinctVector(ids[i]);
        int32_t berr = INT32_MAX;
        int bnum = 0;
        for (int j = 0; j < count; j++) {
            const int32_t d = Squared(vec, kept[list[j]]);
            if (d < berr) berr = d, bnum = kept[list[j]][DIM];
        }
        found[ids[i]] = static_cast<uint8_t>(bnum);
    }
}

// Every group against its candidates, batch by batch, with the kernels of
// one target. Inlined into a function built for that target, so that the
// loops here are built for it too.
template <int (*Within)(const int32_t*, int, int32_t, uint8_t*), void (*Measure)(const uint16_t*, int, const uint8_t*, int)>
__attribute__((always_inline)) inline void SearchGroups() {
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
            int32_t most = 0;
            for (int i = 0; i < lanes; i++) {
                const int32_t d = Squared(DistinctVector(byGuess[b + i]), kept[g]);
                if (d > most) most = d;
            }
            Measure(byGuess + b, lanes, list, Within(between, keptCount, 4 * most, list));
        }
    }
}

void SearchGroupsPlain() { SearchGroups<WithinPlain, MeasurePlain>(); }
void (*SearchAllGroups)() = SearchGroupsPlain;

}  // namespace

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

namespace {

#define OMBRISK_AVX2 __attribute__((target("avx2,popcnt")))

// Eight at a time, each set of eight written whole from a table of the
// positions of the set bits of a byte.
OMBRISK_AVX2 int WithinAvx2(const int32_t* d, int count, int32_t limit, uint8_t* list) {
    const __m256i lim = _mm256_set1_epi32(limit);
    int n = 0;
    for (int j = 0; j < count; j += 8) {
        const __m256i far = _mm256_cmpgt_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(d + j)), lim);
        unsigned m = ~static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(far))) & 0xFF;
        if (count - j < 8) m &= (1u << (count - j)) - 1;
        const uint64_t at = SET_BITS[m] + static_cast<uint64_t>(j) * 0x0101010101010101u;
        std::memcpy(list + n, &at, 8);
        n += __builtin_popcount(m);
    }
    return n;
}

// Saturated squared distances of the 16 vectors in v from codeword word.
OMBRISK_AVX2 inline __m256i Distances(const __m256i* v, const int16_t* word) {
    __m256i d0 = _mm256_sub_epi16(v[0], _mm256_set1_epi16(word[0]));
    __m256i d1 = _mm256_sub_epi16(v[1], _mm256_set1_epi16(word[1]));
    __m256i d2 = _mm256_sub_epi16(v[2], _mm256_set1_epi16(word[2]));
    __m256i d3 = _mm256_sub_epi16(v[3], _mm256_set1_epi16(word[3]));
    return _mm256_adds_epu16(_mm256_adds_epu16(_mm256_mullo_epi16(d0, d0), _mm256_mullo_epi16(d1, d1)),
                             _mm256_adds_epu16(_mm256_mullo_epi16(d2, d2), _mm256_mullo_epi16(d3, d3)));
}

// The plain loop's rule in 16-bit lanes, the last vector repeated into the
// lanes left over.
OMBRISK_AVX2 void MeasureAvx2(const uint16_t* ids, int lanes, const uint8_t* list, int count) {
    alignas(32) int16_t vx[DIM][LANES];
    alignas(32) uint16_t best[LANES], num[LANES];
    for (int i = 0; i < LANES; i++) {
        const int8_t* vec = DistinctVector(ids[i < lanes ? i : lanes - 1]);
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
    for (int i = 0; i < lanes; i++)
        found[ids[i]] = static_cast<uint8_t>(best[i] != 0xFFFF ? num[i] : NearestSquared(DistinctVector(ids[i])));
}

OMBRISK_AVX2 void SearchGroupsAvx2() { SearchGroups<WithinAvx2, MeasureAvx2>(); }

// Decided once, when the tool starts.
const bool avx2 = [] {
    if (!HasAvx2()) return false;
    SearchAllGroups = SearchGroupsAvx2;
    return true;
}();

}  // namespace

#endif

void SearchSquaredFast() {
    FindDistinct();
    KeepDistinctCodewords();
    GroupByGuess();
    SearchAllGroups();
    for (int n = 0; n < VECS; n++) nearest[n] = found[distinctOf[n]];
}
