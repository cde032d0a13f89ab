#include "refine.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "cpu.h"
#include "distinct.h"
#include "ombrisk.h"
#include "quantizer.h"
#include "search_squared.h"

int effort = 2;
void (*SearchRefined)() = SearchSquaredFast;

namespace {

uint64_t state = 0;

// What each effort does: candidates drawn for every seed (the one leaving
// the least total error is kept) and training iterations (at most; an
// iteration that changes no assignment ends the training).
struct Effort {
    int candidates;
    int iterations;
};
constexpr Effort EFFORTS[] = {{1, 1}, {1, 2}, {4, 8}};

int32_t Squared(const int8_t* a, const int8_t* b) {
    int32_t d = 0;
    for (int c = 0; c < DIM; c++) d += (a[c] - b[c]) * (a[c] - b[c]);
    return d;
}

// k-means++ state, per distinct vector, component-major and padded to
// whole blocks (padding has count 0, so it is never drawn): the vector, how
// often it occurs, its squared distance to the nearest seed so far (its gap)
// and that seed's number. A new seed is measured against every vector in
// one straight pass, eight vectors an instruction under AVX2: at these sizes
// that is cheaper than any bookkeeping to pass vectors by (cells kept in
// order of gap, passed by with the triangle inequality, took twice as long).
constexpr int BLOCK = 64;
alignas(32) int32_t at[DIM][VECS];
alignas(32) uint32_t times[VECS];
alignas(32) int32_t gap[VECS];
alignas(32) int32_t owner[VECS];
uint64_t blockWeight[VECS / BLOCK];  // gap * count over each block, for the draws
uint64_t total = 0;                  // and over all
int blocks = 0;
int seeds = 0;                       // codewords seeded so far

uint64_t Weight(int u) { return static_cast<uint64_t>(gap[u]) * times[u]; }

// The new seed word (number k) against every vector: a strictly smaller
// distance takes the vector (the lower number keeps a tie); the weights of
// the draws made afresh.
void MeasurePlain(const int8_t* word, int k) {
    const int32_t w0 = word[0], w1 = word[1], w2 = word[2], w3 = word[3];
    uint64_t all = 0;
    for (int b = 0; b < blocks; b++) {
        uint64_t sum = 0;
        for (int u = b * BLOCK; u < (b + 1) * BLOCK; u++) {
            const int32_t d = (at[0][u] - w0) * (at[0][u] - w0) + (at[1][u] - w1) * (at[1][u] - w1) +
                              (at[2][u] - w2) * (at[2][u] - w2) + (at[3][u] - w3) * (at[3][u] - w3);
            const bool nearer = d < gap[u];
            gap[u] = nearer ? d : gap[u];
            owner[u] = nearer ? k : owner[u];
            sum += static_cast<uint32_t>(gap[u]) * times[u];
        }
        blockWeight[b] = sum;
        all += sum;
    }
    total = all;
}

// How much the total would fall if word became a seed.
uint64_t FallPlain(const int8_t* word) {
    const int32_t w0 = word[0], w1 = word[1], w2 = word[2], w3 = word[3];
    uint64_t less = 0;
    for (int u = 0; u < blocks * BLOCK; u++) {
        const int32_t d = (at[0][u] - w0) * (at[0][u] - w0) + (at[1][u] - w1) * (at[1][u] - w1) +
                          (at[2][u] - w2) * (at[2][u] - w2) + (at[3][u] - w3) * (at[3][u] - w3);
        less += static_cast<uint32_t>(d < gap[u] ? gap[u] - d : 0) * times[u];
    }
    return less;
}

void (*MeasureAll)(const int8_t*, int) = MeasurePlain;
uint64_t (*FallAll)(const int8_t*) = FallPlain;

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same two passes under AVX2: components two by two as 16-bit pairs, so
// that one multiply-add squares and adds two differences (each within
// -255..255); the weights, below 2^32, added up in 64-bit lanes.
alignas(32) uint32_t pairs[2][VECS];

uint32_t Pair(int a, int b) { return static_cast<uint16_t>(a) | static_cast<uint32_t>(static_cast<uint16_t>(b)) << 16; }

__attribute__((target("avx2"))) inline __m256i load(const void* p) { return _mm256_load_si256(static_cast<const __m256i*>(p)); }

// The squared distances of vectors u to u + 7 from the word whose pairs are
// w01 and w23.
__attribute__((target("avx2"))) inline __m256i SquaredFrom(int u, __m256i w01, __m256i w23) {
    const __m256i d01 = _mm256_sub_epi16(load(pairs[0] + u), w01);
    const __m256i d23 = _mm256_sub_epi16(load(pairs[1] + u), w23);
    return _mm256_add_epi32(_mm256_madd_epi16(d01, d01), _mm256_madd_epi16(d23, d23));
}

// Four 64-bit sums, plus the eight 32-bit weights.
__attribute__((target("avx2"))) inline __m256i AddWeights(__m256i sum, __m256i weight) {
    sum = _mm256_add_epi64(sum, _mm256_cvtepu32_epi64(_mm256_castsi256_si128(weight)));
    return _mm256_add_epi64(sum, _mm256_cvtepu32_epi64(_mm256_extracti128_si256(weight, 1)));
}

__attribute__((target("avx2"))) inline uint64_t Total(__m256i sum) {
    alignas(32) uint64_t four[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(four), sum);
    return four[0] + four[1] + four[2] + four[3];
}

__attribute__((target("avx2"))) void MeasureAvx2(const int8_t* word, int k) {
    const __m256i w01 = _mm256_set1_epi32(static_cast<int>(Pair(word[0], word[1])));
    const __m256i w23 = _mm256_set1_epi32(static_cast<int>(Pair(word[2], word[3])));
    const __m256i number = _mm256_set1_epi32(k);
    for (int b = 0; b < blocks; b++) {
        __m256i moved = _mm256_setzero_si256();
        for (int u = b * BLOCK; u < (b + 1) * BLOCK; u += 8) {
            const __m256i d = SquaredFrom(u, w01, w23);
            const __m256i was = load(gap + u);
            const __m256i nearer = _mm256_cmpgt_epi32(was, d);
            _mm256_store_si256(reinterpret_cast<__m256i*>(gap + u), _mm256_min_epi32(was, d));
            _mm256_store_si256(reinterpret_cast<__m256i*>(owner + u), _mm256_blendv_epi8(load(owner + u), number, nearer));
            moved = _mm256_or_si256(moved, nearer);
        }
        // Most blocks lose no vector to a late seed: their weight stands.
        if (_mm256_testz_si256(moved, moved)) continue;
        __m256i sum = _mm256_setzero_si256();
        for (int u = b * BLOCK; u < (b + 1) * BLOCK; u += 8)
            sum = AddWeights(sum, _mm256_mullo_epi32(load(gap + u), load(times + u)));  // below 2^32: exact
        const uint64_t weight = Total(sum);
        total += weight - blockWeight[b];
        blockWeight[b] = weight;
    }
}

__attribute__((target("avx2"))) uint64_t FallAvx2(const int8_t* word) {
    const __m256i w01 = _mm256_set1_epi32(static_cast<int>(Pair(word[0], word[1])));
    const __m256i w23 = _mm256_set1_epi32(static_cast<int>(Pair(word[2], word[3])));
    __m256i sum = _mm256_setzero_si256();
    for (int u = 0; u < blocks * BLOCK; u += 8) {
        const __m256i fall = _mm256_max_epi32(_mm256_sub_epi32(load(gap + u), SquaredFrom(u, w01, w23)), _mm256_setzero_si256());
        sum = AddWeights(sum, _mm256_mullo_epi32(fall, load(times + u)));
    }
    return Total(sum);
}

const bool avx2 = [] {
    if (!HasAvx2()) return false;
    MeasureAll = MeasureAvx2, FallAll = FallAvx2;
    return true;
}();
#endif

// A distinct vector drawn with probability gap * count / total, looked up
// block by block, then within the block.
int DrawByGap() {
    uint64_t r = Draw() % total;
    int b = 0;
    while (r >= blockWeight[b]) r -= blockWeight[b++];
    for (int u = b * BLOCK;; u++) {
        if (r < Weight(u)) return u;
        r -= Weight(u);
    }
}

void AddSeed(int pick) {
    const int k = seeds++;
    for (int c = 0; c < DIM; c++) bbufor[DIM * k + c] = static_cast<int8_t>(at[c][pick]);
    MeasureAll(bbufor + DIM * k, k);
}

// The distinct vectors laid out for the passes, every gap unbounded.
void Lay() {
    blocks = (distinct + BLOCK - 1) / BLOCK;
    for (int u = 0; u < blocks * BLOCK; u++) {
        const int8_t* v = reinterpret_cast<const int8_t*>(&distinctWord[u < distinct ? u : 0]);
        for (int c = 0; c < DIM; c++) at[c][u] = v[c];
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
        pairs[0][u] = Pair(v[0], v[1]);
        pairs[1][u] = Pair(v[2], v[3]);
#endif
        times[u] = u < distinct ? distinctCount[u] : 0;
        gap[u] = INT32_MAX;
        owner[u] = 0;
    }
    std::memset(blockWeight, 0, sizeof blockWeight);
    total = 0;
    seeds = 0;
}

// floor((2s + n) / 2n): the mean s / n rounded to nearest, halves upward.
int RoundedMean(int32_t s, int32_t n) {
    int32_t num = 2 * s + n, den = 2 * n;
    return num >= 0 ? num / den : -((-num + den - 1) / den);
}

}  // namespace

void SeedChunk(uint64_t chunk) { state = 0x6F6D627269736B00u ^ (chunk * 0x9E3779B97F4A7C15u); }

uint64_t Draw() {
    uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

void SeedCodebook() {
    FindDistinct();
    const Effort e = EFFORTS[effort - 1];
    Lay();
    AddSeed(distinctOf[Draw() % VECS]);  // the first drawn by count alone
    while (seeds < WORDS) {
        if (total == 0) {
            // Every distinct vector is a seed: the chunk codes losslessly, and
            // copies of codeword 0 are never chosen over it.
            for (int j = seeds; j < WORDS; j++) std::memcpy(bbufor + DIM * j, bbufor, DIM);
            break;
        }
        int pick = DrawByGap();
        uint64_t most = e.candidates > 1 ? FallAll(reinterpret_cast<const int8_t*>(&distinctWord[pick])) : 0;
        for (int c = 1; c < e.candidates; c++) {
            const int other = DrawByGap();
            const uint64_t less = FallAll(reinterpret_cast<const int8_t*>(&distinctWord[other]));
            if (less > most) most = less, pick = other;
        }
        AddSeed(pick);
    }
    for (int n = 0; n < VECS; n++) nearest[n] = static_cast<uint8_t>(owner[distinctOf[n]]);
}

void UpdateCodewords() {
    ClearBuffers();
    SumVectors();
    // Each cell's total error and its worst-served vector, for the empties.
    static uint64_t cost[WORDS];
    static int32_t worst[WORDS];
    static int worstAt[WORDS];
    for (int k = 0; k < WORDS; k++) cost[k] = 0, worst[k] = -1, worstAt[k] = 0;
    for (int n = 0; n < VECS; n++) {
        const int k = nearest[n];
        int32_t d = Squared(bufor + DIM * n, bbufor + DIM * k);
        cost[k] += static_cast<uint64_t>(d);
        if (d > worst[k]) worst[k] = d, worstAt[k] = n;
    }
    for (int k = 0; k < WORDS; k++) {
        if (cbufor[k] == 0) continue;
        for (int c = 0; c < DIM; c++) bbufor[DIM * k + c] = static_cast<int8_t>(RoundedMean(vbufor[DIM * k + c], cbufor[k]));
    }
    // In increasing number, each empty codeword takes the worst vector of the
    // costliest cell that has not given one yet (the lowest number on a tie).
    for (int k = 0; k < WORDS; k++) {
        if (cbufor[k] != 0) continue;
        int from = -1;
        for (int j = 0; j < WORDS; j++)
            if (cost[j] > 0 && (from < 0 || cost[j] > cost[from])) from = j;
        if (from < 0) break;  // no cell has any error left to split
        std::memcpy(bbufor + DIM * k, bufor + DIM * worstAt[from], DIM);
        cost[from] = 0;
    }
}

void RefineBuffer() {
    const Effort e = EFFORTS[effort - 1];
    SeedCodebook();
    static uint8_t before[VECS];
    bool current = false;  // nearest[] is already the search of this codebook
    for (int i = 0; i < e.iterations; i++) {
        if (i > 0) {
            std::memcpy(before, nearest, VECS);
            SearchRefined();
            // Nothing would change: the means are those of this very
            // assignment, which is the final one.
            current = std::memcmp(before, nearest, VECS) == 0;
            if (current) break;
        }
        UpdateCodewords();
    }
    if (!current) SearchRefined();
    PlaceVectors();
}
