// The fast search: for every vector the same codeword as Nearest, found by
// measuring far fewer codewords, sixteen vectors at a time.
//
// Why it stays exact. The city-block distance is a metric, so for a vector v,
// its guessed codeword g (nearest[n], left by the pass before) and any
// codeword w:  d(v, w) >= d(g, w) - d(v, g).  The nearest codeword is at most
// u = d(v, g) away, so every codeword that can be nearest, or tie with the
// nearest, has d(g, w) <= 2u. The vectors that share a guess form a cluster;
// with R the largest u in the cluster, all of them are measured against the
// codewords with d(g, w) <= 2R, in increasing number, keeping a strictly
// smaller distance only. That is the plain loop run over a subset holding
// every codeword the plain loop could pick, so it picks the same one.
//
// A guess only decides how much is measured. When the clusters would cost
// more than measuring everything (noise, or a poor guess), every vector is
// measured against all 256 codewords instead.
#include "ombrisk.h"
#include "quantizer.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define OMBRISK_AVX2 __attribute__((target("avx2,bmi")))

namespace {

constexpr int LANES = 16;                          // vectors per batch, one per 16-bit lane
constexpr int BATCHES = VECS / LANES;              // batches of an unclustered pass
constexpr int SLOTS = VECS + WORDS * (LANES - 1);  // every cluster padded to whole batches
constexpr uint16_t PAD = 0xFFFF;                   // slot that holds no vector

alignas(32) int16_t vx[DIM][SLOTS];  // vectors by cluster, component-major
alignas(32) int16_t cw[DIM][WORDS];  // the codebook, component-major
uint16_t ids[SLOTS];                 // the vector in each slot
int first[WORDS + 1];                // first slot of each cluster
uint8_t cand[WORDS][WORDS];          // each cluster's codewords to measure, in increasing number
int ncand[WORDS];

// Distances of the 16 vectors in v from codeword k, one per lane (0..1020).
OMBRISK_AVX2 inline __m256i Distances(const __m256i* v, int k) {
    __m256i d = _mm256_abs_epi16(_mm256_sub_epi16(v[0], _mm256_set1_epi16(cw[0][k])));
    for (int c = 1; c < DIM; c++)
        d = _mm256_add_epi16(d, _mm256_abs_epi16(_mm256_sub_epi16(v[c], _mm256_set1_epi16(cw[c][k]))));
    return d;
}

OMBRISK_AVX2 inline void Load(__m256i* v, int slot) {
    for (int c = 0; c < DIM; c++) v[c] = _mm256_load_si256(reinterpret_cast<const __m256i*>(vx[c] + slot));
}

// The plain loop over list, for the 16 vectors from slot on.
OMBRISK_AVX2 void Measure(int slot, const uint8_t* list, int count) {
    __m256i v[DIM];
    Load(v, slot);
    __m256i berr = _mm256_set1_epi16(0x7FFF);
    __m256i bnum = _mm256_setzero_si256();
    for (int i = 0; i < count; i++) {
        int k = list[i];
        __m256i d = Distances(v, k);
        __m256i nearer = _mm256_cmpgt_epi16(berr, d);
        berr = _mm256_min_epi16(berr, d);
        bnum = _mm256_blendv_epi8(bnum, _mm256_set1_epi16(static_cast<int16_t>(k)), nearer);
    }
    alignas(32) uint16_t found[LANES];
    _mm256_store_si256(reinterpret_cast<__m256i*>(found), bnum);
    for (int lane = 0; lane < LANES; lane++)
        if (ids[slot + lane] != PAD) nearest[ids[slot + lane]] = static_cast<uint8_t>(found[lane]);
}

OMBRISK_AVX2 inline int MaxLane(__m256i x) {
    __m128i m = _mm_max_epi16(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
    // minpos finds the smallest unsigned lane: of 0x7FFF - m, that is the largest m.
    __m128i flipped = _mm_sub_epi16(_mm_set1_epi16(0x7FFF), m);
    return 0x7FFF - _mm_extract_epi16(_mm_minpos_epu16(flipped), 0);
}

// The codewords within 2R of codeword g, in increasing number.
OMBRISK_AVX2 int Candidates(int g, int twor, uint8_t* list) {
    __m256i gw[DIM];
    for (int c = 0; c < DIM; c++) gw[c] = _mm256_set1_epi16(cw[c][g]);
    __m256i limit = _mm256_set1_epi16(static_cast<int16_t>(twor));
    int count = 0;
    for (int base = 0; base < WORDS; base += LANES) {
        __m256i d = _mm256_setzero_si256();
        for (int c = 0; c < DIM; c++) {
            __m256i w = _mm256_load_si256(reinterpret_cast<const __m256i*>(cw[c] + base));
            d = _mm256_add_epi16(d, _mm256_abs_epi16(_mm256_sub_epi16(w, gw[c])));
        }
        // Two mask bits per 16-bit lane; keep the even one of each lane within the limit.
        uint32_t in = ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi16(d, limit))) & 0x55555555u;
        while (in != 0) {
            list[count++] = static_cast<uint8_t>(base + (_tzcnt_u32(in) >> 1));
            in &= in - 1;
        }
    }
    return count;
}

OMBRISK_AVX2 void SearchAvx2() {
    for (int k = 0; k < WORDS; k++)
        for (int c = 0; c < DIM; c++) cw[c][k] = bbufor[DIM * k + c];

    // Group the vectors by their guess, each group padded to whole batches.
    int size[WORDS] = {};
    for (int n = 0; n < VECS; n++) size[nearest[n]]++;
    first[0] = 0;
    for (int k = 0; k < WORDS; k++) first[k + 1] = first[k] + (size[k] + LANES - 1) / LANES * LANES;
    int next[WORDS];
    for (int k = 0; k < WORDS; k++) next[k] = first[k];
    for (int n = 0; n < VECS; n++) {
        int slot = next[nearest[n]]++;
        for (int c = 0; c < DIM; c++) vx[c][slot] = bufor[DIM * n + c];
        ids[slot] = static_cast<uint16_t>(n);
    }
    for (int k = 0; k < WORDS; k++)
        for (int slot = next[k]; slot < first[k + 1]; slot++) {
            for (int c = 0; c < DIM; c++) vx[c][slot] = vx[c][first[k]];
            ids[slot] = PAD;
        }

    // Each cluster's radius and its codewords to measure.
    long cost = 0;
    for (int g = 0; g < WORDS; g++) {
        ncand[g] = 0;
        if (first[g] == first[g + 1]) continue;
        __m256i radius = _mm256_setzero_si256();
        for (int slot = first[g]; slot < first[g + 1]; slot += LANES) {
            __m256i v[DIM];
            Load(v, slot);
            radius = _mm256_max_epi16(radius, Distances(v, g));
        }
        ncand[g] = Candidates(g, 2 * MaxLane(radius), cand[g]);
        cost += static_cast<long>(ncand[g]) * ((first[g + 1] - first[g]) / LANES);
    }

    if (cost < static_cast<long>(BATCHES) * WORDS) {
        for (int g = 0; g < WORDS; g++)
            for (int slot = first[g]; slot < first[g + 1]; slot += LANES) Measure(slot, cand[g], ncand[g]);
        return;
    }
    // Measuring everything is cheaper: vectors in their own order, no padding.
    static const struct All {
        uint8_t list[WORDS];
        All() { for (int k = 0; k < WORDS; k++) list[k] = static_cast<uint8_t>(k); }
    } all;
    for (int n = 0; n < VECS; n++) {
        for (int c = 0; c < DIM; c++) vx[c][n] = bufor[DIM * n + c];
        ids[n] = static_cast<uint16_t>(n);
    }
    for (int slot = 0; slot < VECS; slot += LANES) Measure(slot, all.list, WORDS);
}

bool HasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
}

}  // namespace

void SearchFast() {
    static const bool avx2 = HasAvx2();
    if (avx2)
        SearchAvx2();
    else
        SearchPlain();
}

#else

void SearchFast() { SearchPlain(); }

#endif
