// The fast search: for every vector the same codeword as Nearest, found by
// measuring far fewer codewords, thirty-two vectors at a time.
//
// Why it stays exact.
//  1. Duplicates. A codeword equal to one with a lower number is never picked
//     (it is exactly as near, and the lower number wins), so it is never
//     measured.
//  2. Batches. Vectors are grouped by their guess g (nearest[n], left by the
//     pass before) and each group is cut into batches of 32. In a batch, every
//     vector v has an upper bound u(v) = d(v, g) on its nearest distance; U is
//     the largest. The batch's vectors lie in a box, [L_c, H_c] in each
//     component c, and the city-block distance from any v in the box to a
//     codeword w is at least the distance from the box to w:
//       d(v, w) >= sum over c of max(0, L_c - w_c, w_c - H_c).
//     A codeword whose box distance exceeds U is farther than g from every
//     vector in the batch, so it can be neither nearest nor tied. The others
//     (g among them) are measured in increasing number, keeping a strictly
//     smaller distance only: the plain loop run over a subset that holds every
//     codeword it could pick, so it picks the same one.
//  3. Bytes. The batch is measured in unsigned bytes (values biased by 128),
//     with sums that saturate at 255. Below 255 saturated sums order and tie
//     exactly as true ones, so a vector whose nearest saturated distance is
//     below 255 has its true nearest codeword. When U < 255 that holds for
//     every vector of the batch (g is measured). When U = 255 every codeword
//     but the duplicates is measured, and if some vector still finds nothing
//     below 255 the batch is measured again in 16-bit lanes, exactly.
//
// A guess only decides how much is measured, never the result.
#include "ombrisk.h"
#include "quantizer.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

#include <cstring>
#define OMBRISK_AVX2 __attribute__((target("avx2,bmi")))

namespace {

constexpr int LANES = 32;                          // vectors per batch, one per byte lane
constexpr int SLOTS = VECS + WORDS * (LANES - 1);  // every group padded to whole batches
constexpr int BLOCKS = WORDS / LANES;              // codeword blocks of the box test

alignas(32) uint32_t vw[SLOTS];       // vectors by group, four bytes each, as in bufor
alignas(32) uint8_t cb[DIM][WORDS];   // the codebook, component-major, biased by 128
alignas(32) uint8_t dup[WORDS];       // 0xFF: equal to a codeword with a lower number
uint16_t ids[SLOTS];                  // the vector in each slot; a padding slot repeats its group's first
int first[WORDS + 1];                 // first slot of each group
constexpr uint16_t PADDING = 0xFFFF;  // while grouping: a slot no vector has taken

// Transpose leaves byte lane p of a batch holding the vector of slot Slot(p):
// lanes go through the slots in fours, 0-3, 8-11, 16-19, 24-27 in the low
// half and 4-7, 12-15, 20-23, 28-31 in the high half.
constexpr int Slot(int p) { return (p & 3) + 8 * ((p >> 2) & 3) + 4 * (p >> 4); }

inline uint8_t Bias(int8_t x) { return static_cast<uint8_t>(x) ^ 0x80; }

OMBRISK_AVX2 inline __m256i Load(const uint8_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }

OMBRISK_AVX2 inline __m256i AbsDiff(__m256i a, __m256i b) {
    return _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a));
}

// Saturated distances of the 32 vectors in v from codeword k, one per byte lane.
OMBRISK_AVX2 inline __m256i Distances(const __m256i* v, int k) {
    __m256i d01 = _mm256_adds_epu8(AbsDiff(v[0], _mm256_set1_epi8(static_cast<char>(cb[0][k]))),
                                   AbsDiff(v[1], _mm256_set1_epi8(static_cast<char>(cb[1][k]))));
    __m256i d23 = _mm256_adds_epu8(AbsDiff(v[2], _mm256_set1_epi8(static_cast<char>(cb[2][k]))),
                                   AbsDiff(v[3], _mm256_set1_epi8(static_cast<char>(cb[3][k]))));
    return _mm256_adds_epu8(d01, d23);
}

// The 32 vectors from slot on, one register per component, biased by 128.
OMBRISK_AVX2 inline void Transpose(int slot, __m256i* v) {
    // Within each 128-bit half, the four bytes of every component together.
    const __m256i gather = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,
                                            0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    __m256i a[4];
    for (int i = 0; i < 4; i++)
        a[i] = _mm256_shuffle_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(vw + slot + 8 * i)), gather);
    __m256i t0 = _mm256_unpacklo_epi32(a[0], a[1]), t1 = _mm256_unpackhi_epi32(a[0], a[1]);
    __m256i t2 = _mm256_unpacklo_epi32(a[2], a[3]), t3 = _mm256_unpackhi_epi32(a[2], a[3]);
    const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x80));
    v[0] = _mm256_xor_si256(_mm256_unpacklo_epi64(t0, t2), bias);
    v[1] = _mm256_xor_si256(_mm256_unpackhi_epi64(t0, t2), bias);
    v[2] = _mm256_xor_si256(_mm256_unpacklo_epi64(t1, t3), bias);
    v[3] = _mm256_xor_si256(_mm256_unpackhi_epi64(t1, t3), bias);
}

// Every byte lane set to the smallest (or largest) byte of x.
OMBRISK_AVX2 inline __m256i SpreadMin(__m256i x) {
    x = _mm256_min_epu8(x, _mm256_permute2x128_si256(x, x, 1));
    x = _mm256_min_epu8(x, _mm256_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2)));
    x = _mm256_min_epu8(x, _mm256_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1)));
    x = _mm256_min_epu8(x, _mm256_shufflelo_epi16(_mm256_shufflehi_epi16(x, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm256_min_epu8(x, _mm256_or_si256(_mm256_srli_epi16(x, 8), _mm256_slli_epi16(x, 8)));
}
OMBRISK_AVX2 inline __m256i SpreadMax(__m256i x) {
    const __m256i ones = _mm256_set1_epi8(-1);
    return _mm256_xor_si256(SpreadMin(_mm256_xor_si256(x, ones)), ones);
}

OMBRISK_AVX2 inline void Store(int slot, const uint8_t* found) {
    for (int p = 0; p < LANES; p++) nearest[ids[slot + Slot(p)]] = found[p];
}

// The plain loop in byte lanes for the 32 vectors in v from slot on, over the
// codewords in the candidate masks (bit i of mask[b]: codeword 32b + i), in
// increasing number. Returns false if some vector found no distance below 255.
OMBRISK_AVX2 bool Measure8(const __m256i* v, int slot, const uint32_t* mask) {
    __m256i berr = _mm256_set1_epi8(-1);
    __m256i bnum = _mm256_setzero_si256();
    for (int b = 0; b < BLOCKS; b++)
        for (uint32_t in = mask[b]; in != 0; in &= in - 1) {
            int k = b * LANES + static_cast<int>(_tzcnt_u32(in));
            __m256i d = Distances(v, k);
            __m256i notNearer = _mm256_cmpeq_epi8(_mm256_subs_epu8(berr, d), _mm256_setzero_si256());
            berr = _mm256_min_epu8(berr, d);
            bnum = _mm256_blendv_epi8(_mm256_set1_epi8(static_cast<char>(k)), bnum, notNearer);
        }
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(berr, _mm256_set1_epi8(-1))) != 0) return false;
    alignas(32) uint8_t found[LANES];
    _mm256_store_si256(reinterpret_cast<__m256i*>(found), bnum);
    Store(slot, found);
    return true;
}

// The same in 16-bit lanes, with exact distances (0..1020), sixteen vectors at a time.
OMBRISK_AVX2 void Measure16(const __m256i* v8, int slot, const uint32_t* mask) {
    alignas(32) uint8_t found[LANES];
    for (int half = 0; half < 2; half++) {
        __m256i v[DIM];
        for (int c = 0; c < DIM; c++)
            v[c] = _mm256_cvtepu8_epi16(half == 0 ? _mm256_castsi256_si128(v8[c]) : _mm256_extracti128_si256(v8[c], 1));
        __m256i berr = _mm256_set1_epi16(0x7FFF);
        __m256i bnum = _mm256_setzero_si256();
        for (int b = 0; b < BLOCKS; b++)
        for (uint32_t in = mask[b]; in != 0; in &= in - 1) {
            int k = b * LANES + static_cast<int>(_tzcnt_u32(in));
            __m256i d = _mm256_abs_epi16(_mm256_sub_epi16(v[0], _mm256_set1_epi16(cb[0][k])));
            for (int c = 1; c < DIM; c++)
                d = _mm256_add_epi16(d, _mm256_abs_epi16(_mm256_sub_epi16(v[c], _mm256_set1_epi16(cb[c][k]))));
            __m256i nearer = _mm256_cmpgt_epi16(berr, d);
            berr = _mm256_min_epi16(berr, d);
            bnum = _mm256_blendv_epi8(bnum, _mm256_set1_epi16(static_cast<int16_t>(k)), nearer);
        }
        // Indices fit a byte: pack the sixteen words into bytes, low half first.
        __m128i packedNum = _mm_packus_epi16(_mm256_castsi256_si128(bnum), _mm256_extracti128_si256(bnum, 1));
        _mm_store_si128(reinterpret_cast<__m128i*>(found + 16 * half), packedNum);
    }
    Store(slot, found);
}

// mask[b]: the codewords of block b that are neither duplicates nor farther
// than limit from the box [lo, hi] (each bound spread over all lanes).
OMBRISK_AVX2 void Candidates(const __m256i* lo, const __m256i* hi, __m256i limit, uint32_t* mask) {
    for (int b = 0; b < BLOCKS; b++) {
        const int base = b * LANES;
        __m256i d01 = _mm256_adds_epu8(
            _mm256_or_si256(_mm256_subs_epu8(lo[0], Load(cb[0] + base)), _mm256_subs_epu8(Load(cb[0] + base), hi[0])),
            _mm256_or_si256(_mm256_subs_epu8(lo[1], Load(cb[1] + base)), _mm256_subs_epu8(Load(cb[1] + base), hi[1])));
        __m256i d23 = _mm256_adds_epu8(
            _mm256_or_si256(_mm256_subs_epu8(lo[2], Load(cb[2] + base)), _mm256_subs_epu8(Load(cb[2] + base), hi[2])),
            _mm256_or_si256(_mm256_subs_epu8(lo[3], Load(cb[3] + base)), _mm256_subs_epu8(Load(cb[3] + base), hi[3])));
        __m256i d = _mm256_adds_epu8(d01, d23);
        __m256i within = _mm256_cmpeq_epi8(_mm256_max_epu8(d, limit), limit);  // d <= limit
        mask[b] = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_andnot_si256(Load(dup + base), within)));
    }
}

// dup[k] for every codeword: the four bytes of each as one word, looked up in
// a small open-addressing table of the words seen so far.
void FindDuplicates() {
    constexpr int TABLE = 2 * WORDS;  // power of two, at most half full
    uint32_t word[TABLE];
    int16_t owner[TABLE];
    for (int i = 0; i < TABLE; i++) owner[i] = -1;
    for (int k = 0; k < WORDS; k++) {
        uint32_t w;
        std::memcpy(&w, bbufor + DIM * k, DIM);
        uint32_t h = (w * 0x9E3779B1u) >> 23;  // top 9 bits
        while (owner[h] >= 0 && word[h] != w) h = (h + 1) & (TABLE - 1);
        dup[k] = owner[h] >= 0 ? 0xFF : 0;
        if (owner[h] < 0) {
            owner[h] = static_cast<int16_t>(k);
            word[h] = w;
        }
    }
}

OMBRISK_AVX2 void SearchAvx2() {
    for (int k = 0; k < WORDS; k++)
        for (int c = 0; c < DIM; c++) cb[c][k] = Bias(bbufor[DIM * k + c]);
    FindDuplicates();

    // Group the vectors by their guess, each group padded to whole batches with
    // copies of its first vector, which change no box and no result. The
    // vectors go in as four interleaved streams, each quarter of the chunk with
    // its own counters: neighbours often share a guess, and one counter bumped
    // vector after vector would wait on itself.
    constexpr int STREAMS = 4, PART = VECS / STREAMS;
    int size[STREAMS][WORDS] = {};
    for (int i = 0; i < PART; i++)
        for (int q = 0; q < STREAMS; q++) size[q][nearest[q * PART + i]]++;
    int next[STREAMS][WORDS];
    first[0] = 0;
    for (int k = 0; k < WORDS; k++) {
        int slot = first[k];
        for (int q = 0; q < STREAMS; q++) {
            next[q][k] = slot;
            slot += size[q][k];
        }
        first[k + 1] = first[k] + (slot - first[k] + LANES - 1) / LANES * LANES;
        for (; slot < first[k + 1]; slot++) ids[slot] = PADDING;
    }
    for (int i = 0; i < PART; i++)
        for (int q = 0; q < STREAMS; q++) {
            int n = q * PART + i;
            int slot = next[q][nearest[n]]++;
            std::memcpy(vw + slot, bufor + DIM * n, DIM);
            ids[slot] = static_cast<uint16_t>(n);
        }
    for (int k = 0; k < WORDS; k++)
        for (int slot = first[k + 1] - 1; slot >= first[k] && ids[slot] == PADDING; slot--) {
            vw[slot] = vw[first[k]];
            ids[slot] = ids[first[k]];
        }

    for (int g = 0; g < WORDS; g++)
        for (int slot = first[g]; slot < first[g + 1]; slot += LANES) {
            __m256i v[DIM], lo[DIM], hi[DIM];
            Transpose(slot, v);
            for (int c = 0; c < DIM; c++) {
                lo[c] = SpreadMin(v[c]);
                hi[c] = SpreadMax(v[c]);
            }
            // A limit of 255 passes every codeword but the duplicates.
            __m256i limit = SpreadMax(Distances(v, g));
            uint32_t mask[BLOCKS];
            Candidates(lo, hi, limit, mask);
            if (!Measure8(v, slot, mask)) Measure16(v, slot, mask);
        }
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
