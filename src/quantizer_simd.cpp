// The fast search: for every vector the same codeword as Nearest, found by
// measuring far fewer codewords, thirty-two vectors at a time in byte lanes.
//
// Equal vectors have the same nearest codeword, so a pass searches only the
// chunk's distinct vectors (found once per chunk) and copies the results out.
//
// Why it stays exact.
//  1. Duplicates. A codeword equal to one with a lower number is never picked
//     (it is exactly as near, and the lower number wins), so it is never
//     measured.
//  2. Batches. From the second pass of a chunk on, vectors are grouped by
//     their guess g (nearest[n], left by the pass before) and each group is
//     cut into batches of 32. In a batch, every vector v has an upper bound
//     u(v) = d(v, g) on its nearest distance; U is the largest. The batch's
//     vectors lie in a box, [L_c, H_c] in each component c, and the
//     city-block distance from any v in the box to a codeword w is at least
//     the distance from the box to w:
//       d(v, w) >= sum over c of max(0, L_c - w_c, w_c - H_c).
//     A codeword whose box distance exceeds U is farther than g from every
//     vector in the batch, so it can be neither nearest nor tied. The others
//     (g among them) are measured in increasing number, keeping a strictly
//     smaller distance only: the plain loop run over a subset that holds every
//     codeword it could pick, so it picks the same one. The first pass has no
//     guess (the codebook is fresh seeds), so its batches measure every
//     codeword but the duplicates.
//  3. Bytes. A batch is measured in unsigned bytes (values biased by 128),
//     with sums that saturate at 255. Below 255 saturated sums order and tie
//     exactly as true ones, so a vector whose nearest saturated distance is
//     below 255 has its true nearest codeword. When U < 255 that holds for
//     every vector of the batch (g is measured). When U = 255 every codeword
//     but the duplicates is measured, and a vector that still finds nothing
//     below 255 is measured again in 16-bit lanes against every codeword.
//  4. Remainders. A group's last few vectors, too few to fill a batch, are
//     put together in batches of their own and measured against every
//     codeword but the duplicates, as on the first pass.
//
// A guess only decides how much is measured, never the result.
#include "cpu.h"
#include "ombrisk.h"
#include "quantizer.h"
#include "set_bits.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

#include <algorithm>
#include <cstring>
#define OMBRISK_AVX2 __attribute__((target("avx2,bmi,popcnt")))

namespace {

constexpr int LANES = 32;                          // vectors per batch, one per byte lane
constexpr int SLOTS = VECS + WORDS * (LANES - 1);  // every group padded to whole batches
constexpr int BLOCKS = WORDS / LANES;              // codeword blocks of the box test
constexpr int LOOSE = 6;                           // at most this many left over in a group go with the remainders

// The chunk's distinct vectors. Equal vectors have the same nearest
// codeword, so each pass searches only these, in order of first appearance,
// and copies the results out.
alignas(32) uint32_t uw[VECS];        // the distinct vectors, four bytes each, as in bufor
uint16_t occ[VECS];                   // the first vector equal to each distinct one
uint16_t rep[VECS];                   // the distinct vector equal to each vector
uint8_t ures[VECS];                   // the codeword found for each distinct vector
int unique;                           // distinct vectors
alignas(32) int8_t seen[CHUNK];       // the vectors uw was made from
bool seenValid = false;

alignas(32) uint32_t vw[SLOTS];       // distinct vectors by group
alignas(32) uint8_t res[SLOTS];       // the codeword found for each slot
uint16_t pos[VECS];                   // the slot of each distinct vector
int first[WORDS + 1];                 // first slot of each group
int batched[WORDS];                   // end of each group's batches
int ends[WORDS];                      // end of each group's vectors: those from batched on are remainders

alignas(32) uint8_t cb[DIM][WORDS];   // the codebook, component-major, biased by 128
alignas(32) uint8_t dup[WORDS];       // 0xFF: equal to a codeword with a lower number
uint8_t kept[WORDS + 8];              // the codewords that are not duplicates, increasing
int keptCount;
// Per codeword, each biased component and the codeword's own number, four
// times over in a word: one broadcast load each gives all 32 lanes, and the
// table (5 KB) stays in the first-level cache.
alignas(32) uint32_t spread[WORDS][DIM + 1];

OMBRISK_AVX2 inline __m256i Load(const void* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }
OMBRISK_AVX2 inline __m256i Spread(int k, int row) { return _mm256_set1_epi32(static_cast<int>(spread[k][row])); }

OMBRISK_AVX2 inline __m256i AbsDiff(__m256i a, __m256i b) {
    return _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a));
}

// Saturated city-block distances, lane by lane, of v from w (four components each).
OMBRISK_AVX2 inline __m256i Distance(const __m256i* v, const __m256i* w) {
    return _mm256_adds_epu8(_mm256_adds_epu8(AbsDiff(v[0], w[0]), AbsDiff(v[1], w[1])),
                            _mm256_adds_epu8(AbsDiff(v[2], w[2]), AbsDiff(v[3], w[3])));
}

// Saturated distances of the 32 vectors in v from codeword k, one per byte lane.
OMBRISK_AVX2 inline __m256i Distances(const __m256i* v, int k) {
    const __m256i w[DIM] = {Spread(k, 0), Spread(k, 1), Spread(k, 2), Spread(k, 3)};
    return Distance(v, w);
}

// Every dword of x set to the bytewise minimum (or maximum) of all eight, for
// signed bytes.
OMBRISK_AVX2 inline __m256i AllMin(__m256i x) {
    x = _mm256_min_epi8(x, _mm256_permute2x128_si256(x, x, 1));
    x = _mm256_min_epi8(x, _mm256_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm256_min_epi8(x, _mm256_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1)));
}
OMBRISK_AVX2 inline __m256i AllMax(__m256i x) {
    x = _mm256_max_epi8(x, _mm256_permute2x128_si256(x, x, 1));
    x = _mm256_max_epi8(x, _mm256_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm256_max_epi8(x, _mm256_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1)));
}

// Every byte lane set to the largest byte of x, unsigned.
OMBRISK_AVX2 inline __m256i SpreadMax(__m256i x) {
    x = _mm256_max_epu8(x, _mm256_permute2x128_si256(x, x, 1));
    x = _mm256_max_epu8(x, _mm256_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2)));
    x = _mm256_max_epu8(x, _mm256_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1)));
    x = _mm256_max_epu8(x, _mm256_shufflelo_epi16(_mm256_shufflehi_epi16(x, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm256_max_epu8(x, _mm256_or_si256(_mm256_srli_epi16(x, 8), _mm256_slli_epi16(x, 8)));
}

// The batch of 32 words from words on: each component in a register, biased
// by 128, and the batch's box [lo, hi], each bound spread over all lanes.
// Byte lane p holds word Slot(p) = (p & 3) + 8 * ((p >> 2) & 3) + 4 * (p >> 4):
// the words in fours, 0-3, 8-11, 16-19, 24-27 in the low half and 4-7,
// 12-15, 20-23, 28-31 in the high half. Put undoes it.
OMBRISK_AVX2 inline void LoadBatch(const uint32_t* words, __m256i* v, __m256i* lo, __m256i* hi) {
    const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x80));
    __m256i a[4];
    for (int i = 0; i < 4; i++) a[i] = Load(words + 8 * i);
    // The box, componentwise over the raw words, then one component a register.
    __m256i mn = _mm256_xor_si256(AllMin(_mm256_min_epi8(_mm256_min_epi8(a[0], a[1]), _mm256_min_epi8(a[2], a[3]))), bias);
    __m256i mx = _mm256_xor_si256(AllMax(_mm256_max_epi8(_mm256_max_epi8(a[0], a[1]), _mm256_max_epi8(a[2], a[3]))), bias);
    for (int c = 0; c < DIM; c++) {
        __m256i pick = _mm256_set1_epi8(static_cast<char>(c));
        lo[c] = _mm256_shuffle_epi8(mn, pick);
        hi[c] = _mm256_shuffle_epi8(mx, pick);
    }
    // Within each 128-bit half, the four bytes of every component together.
    const __m256i gather = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,
                                            0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    for (int i = 0; i < 4; i++) a[i] = _mm256_shuffle_epi8(a[i], gather);
    __m256i t0 = _mm256_unpacklo_epi32(a[0], a[1]), t1 = _mm256_unpackhi_epi32(a[0], a[1]);
    __m256i t2 = _mm256_unpacklo_epi32(a[2], a[3]), t3 = _mm256_unpackhi_epi32(a[2], a[3]);
    v[0] = _mm256_xor_si256(_mm256_unpacklo_epi64(t0, t2), bias);
    v[1] = _mm256_xor_si256(_mm256_unpackhi_epi64(t0, t2), bias);
    v[2] = _mm256_xor_si256(_mm256_unpacklo_epi64(t1, t3), bias);
    v[3] = _mm256_xor_si256(_mm256_unpackhi_epi64(t1, t3), bias);
}

// The slot, from the batch's first, of the vector in byte lane p.
inline int Slot(int p) { return (p & 3) + 8 * ((p >> 2) & 3) + 4 * (p >> 4); }

// Results by lane back into slot order.
OMBRISK_AVX2 inline void Put(uint8_t* out, __m256i found) {
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out), _mm256_permutevar8x32_epi32(found, order));
}

// The codewords in the candidate masks (bit i of mask[b]: codeword 32b + i) as
// a list in increasing number, made a mask byte at a time from a table of the
// set bits of every byte value, with no branch on the bits. Returns the count;
// list has room for 8 more than WORDS.
OMBRISK_AVX2 int ToList(const uint32_t* mask, uint8_t* list) {
    int count = 0;
    for (int b = 0; b < BLOCKS; b++)
        for (int j = 0; j < 4; j++) {
            unsigned m = mask[b] >> (8 * j) & 0xFF;
            uint64_t at = SET_BITS[m] + static_cast<uint64_t>(b * LANES + 8 * j) * 0x0101010101010101u;
            std::memcpy(list + count, &at, 8);
            count += _mm_popcnt_u32(m);
        }
    return count;
}

// The plain loop in byte lanes for the 32 vectors in v, over the codewords in
// list, its results stored in out in the batch's own order. Returns the lanes
// whose vector found no distance below 255 (bit p: lane p), left to be
// measured exactly.
OMBRISK_AVX2 uint32_t Measure8(const __m256i* v, uint8_t* out, const uint8_t* list, int count) {
    __m256i berr = _mm256_set1_epi8(-1);
    __m256i bnum = _mm256_setzero_si256();
#pragma GCC unroll 2
    for (int i = 0; i < count; i++) {
        int k = list[i];
        __m256i d = Distances(v, k);
        __m256i nearest = _mm256_min_epu8(berr, d);
        __m256i notNearer = _mm256_cmpeq_epi8(nearest, berr);
        berr = nearest;
        bnum = _mm256_blendv_epi8(Spread(k, DIM), bnum, notNearer);
    }
    Put(out, bnum);
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(berr, _mm256_set1_epi8(-1))));
}

// mask[b]: the codewords of block b that are neither duplicates nor farther
// than limit from the box [lo, hi].
OMBRISK_AVX2 void Candidates(const __m256i* lo, const __m256i* hi, __m256i limit, uint32_t* mask) {
    for (int b = 0; b < BLOCKS; b++) {
        const int base = b * LANES;
        __m256i w[DIM];
        for (int c = 0; c < DIM; c++) w[c] = Load(cb[c] + base);
        __m256i d01 = _mm256_adds_epu8(_mm256_or_si256(_mm256_subs_epu8(lo[0], w[0]), _mm256_subs_epu8(w[0], hi[0])),
                                       _mm256_or_si256(_mm256_subs_epu8(lo[1], w[1]), _mm256_subs_epu8(w[1], hi[1])));
        __m256i d23 = _mm256_adds_epu8(_mm256_or_si256(_mm256_subs_epu8(lo[2], w[2]), _mm256_subs_epu8(w[2], hi[2])),
                                       _mm256_or_si256(_mm256_subs_epu8(lo[3], w[3]), _mm256_subs_epu8(w[3], hi[3])));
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

OMBRISK_AVX2 void PrepareCodebook() {
    for (int k = 0; k < WORDS; k++) {
        for (int c = 0; c < DIM; c++) {
            uint8_t x = static_cast<uint8_t>(bbufor[DIM * k + c]) ^ 0x80;
            cb[c][k] = x;
            spread[k][c] = x * 0x01010101u;
        }
        spread[k][DIM] = static_cast<uint32_t>(k) * 0x01010101u;
    }
    FindDuplicates();
    uint32_t mask[BLOCKS];
    for (int b = 0; b < BLOCKS; b++) mask[b] = ~static_cast<uint32_t>(_mm256_movemask_epi8(Load(dup + b * LANES)));
    keptCount = ToList(mask, kept);
}

// uw, occ, rep and unique for the vectors in bufor, unless they are the ones
// seen last time (training searches the same chunk five times). Each vector
// is looked up in a table that keeps, for every hash, the last distinct
// vector with it; a vector not found there is taken as new. That misses a few
// duplicates (searched twice, no harm), but takes no branch and no probing, so
// no input makes it slow.
void Deduplicate() {
    if (seenValid && std::memcmp(seen, bufor, CHUNK) == 0) return;
    std::memcpy(seen, bufor, CHUNK);
    seenValid = true;
    constexpr int BITS = 14;
    // The last distinct vector with each hash. Every entry is 0 or a distinct
    // vector already taken, and distinct vector 0 is vector 0, so an entry
    // only has to be compared.
    static uint16_t at[1 << BITS];
    std::memset(at, 0, sizeof at);
    std::memcpy(&uw[0], bufor, DIM);
    occ[0] = 0;
    rep[0] = 0;
    int count = 1;
    for (int n = 1; n < VECS; n++) {
        uint32_t w;
        std::memcpy(&w, bufor + DIM * n, DIM);
        const uint32_t h = (w * 0x9E3779B1u) >> (32 - BITS);
        const int held = at[h];
        const int known = uw[held] == w;
        uw[count] = w;  // taken back below when known
        occ[count] = static_cast<uint16_t>(n);
        const int u = count ^ ((held ^ count) & -known);
        count += 1 - known;
        at[h] = static_cast<uint16_t>(u);
        rep[n] = static_cast<uint16_t>(u);
    }
    unique = count;
}

// Groups the distinct vectors by their guess. Each group starts on a whole
// batch of slots and is cut into batches; its last batch is padded with
// copies of its first vector, which change no box, unless it would hold
// LOOSE vectors or fewer: those are left over, for Finish. Neighbours often
// share a guess, and a counter bumped vector after vector would wait on
// itself, so vectors 4i, 4i + 1, 4i + 2 and 4i + 3 each have a set of
// counters of their own; a group holds its four sets' vectors one set after
// another.
void Group() {
    int count[SETS][WORDS] = {};
    alignas(32) uint8_t guess[VECS];
    const int whole = unique / SETS * SETS;
    for (int u = 0; u < whole; u += SETS)
        for (int q = 0; q < SETS; q++) count[q][guess[u + q] = nearest[occ[u + q]]]++;
    for (int u = whole; u < unique; u++) count[0][guess[u] = nearest[occ[u]]]++;
    first[0] = 0;
    for (int k = 0; k < WORDS; k++) {
        int slot = first[k];
        for (int q = 0; q < SETS; q++) {
            int c = count[q][k];
            count[q][k] = slot;  // from here on: the set's next slot in group k
            slot += c;
        }
        ends[k] = slot;
        // A batch measures all its lanes, so a remainder of a few vectors
        // goes with the other groups' remainders instead of being padded to a
        // whole batch. Every group starts on a whole batch of slots.
        const int full = (slot - first[k]) / LANES * LANES;
        const int rest = slot - first[k] - full;
        batched[k] = first[k] + full + (rest > LOOSE ? LANES : 0);
        first[k + 1] = first[k] + (slot - first[k] + LANES - 1) / LANES * LANES;
    }
    auto place = [&](int u, int q) {
        int slot = count[q][guess[u]]++;
        pos[u] = static_cast<uint16_t>(slot);
        vw[slot] = uw[u];
    };
    for (int u = 0; u < whole; u += SETS)
        for (int q = 0; q < SETS; q++) place(u + q, q);
    for (int u = whole; u < unique; u++) place(u, 0);
    for (int k = 0; k < WORDS; k++)
        for (int slot = ends[k]; slot < batched[k]; slot++) vw[slot] = vw[first[k]];
}

// The vectors listed in ids, 16 * G at a time in 16-bit lanes, against the
// codewords listed in words (increasing), no pruning at all: each component
// and number of those codewords is spread over sixteen lanes once, then
// loaded where needed. G = 1 is the yardstick; the fallbacks take G = 2,
// which loads each codeword once for 32 vectors.
template <int G>
OMBRISK_AVX2 void ExhaustiveFor(const int8_t* vecs, const uint16_t* ids, int count, uint8_t* out, const uint8_t* words,
                                int wordCount) {
    if (count == 0) return;
    constexpr int N = 16 * G;
    alignas(32) static int16_t book[WORDS][DIM + 1][16];
    for (int j = 0; j < wordCount; j++) {
        const int k = words[j];
        for (int c = 0; c < DIM; c++)
            _mm256_store_si256(reinterpret_cast<__m256i*>(book[j][c]), _mm256_set1_epi16(bbufor[DIM * k + c]));
        _mm256_store_si256(reinterpret_cast<__m256i*>(book[j][DIM]), _mm256_set1_epi16(static_cast<int16_t>(k)));
    }
    alignas(32) int16_t vx[G][DIM][16];
    alignas(32) uint16_t found[N];
    for (int i0 = 0; i0 < count; i0 += N) {
        const int lanes = std::min(N, count - i0);
        for (int h = 0; h < G; h++)
            for (int i = 0; i < 16; i++) {
                const int8_t* vec = vecs + DIM * ids[i0 + std::min(16 * h + i, lanes - 1)];
                for (int c = 0; c < DIM; c++) vx[h][c][i] = vec[c];
            }
        __m256i v[G][DIM], berr[G], bnum[G];
        for (int h = 0; h < G; h++) {
            for (int c = 0; c < DIM; c++) v[h][c] = Load(vx[h][c]);
            berr[h] = _mm256_set1_epi16(0x7FFF);
            bnum[h] = _mm256_setzero_si256();
        }
        for (int k = 0; k < wordCount; k++) {
            const __m256i w[DIM + 1] = {Load(book[k][0]), Load(book[k][1]), Load(book[k][2]), Load(book[k][3]), Load(book[k][DIM])};
            for (int h = 0; h < G; h++) {
                __m256i d = _mm256_abs_epi16(_mm256_sub_epi16(v[h][0], w[0]));
                for (int c = 1; c < DIM; c++) d = _mm256_add_epi16(d, _mm256_abs_epi16(_mm256_sub_epi16(v[h][c], w[c])));
                __m256i nearer = _mm256_cmpgt_epi16(berr[h], d);
                berr[h] = _mm256_min_epi16(berr[h], d);
                bnum[h] = _mm256_blendv_epi8(bnum[h], w[DIM], nearer);
            }
        }
        for (int h = 0; h < G; h++) _mm256_store_si256(reinterpret_cast<__m256i*>(found + 16 * h), bnum[h]);
        for (int i = 0; i < lanes; i++) out[ids[i0 + i]] = static_cast<uint8_t>(found[i]);
    }
}

OMBRISK_AVX2 void ExhaustiveAvx2() {
    static const struct Every {
        uint16_t ids[VECS];
        uint8_t words[WORDS];
        Every() {
            for (int n = 0; n < VECS; n++) ids[n] = static_cast<uint16_t>(n);
            for (int k = 0; k < WORDS; k++) words[k] = static_cast<uint8_t>(k);
        }
    } every;
    ExhaustiveFor<1>(bufor, every.ids, VECS, nearest, every.words, WORDS);
}

// Whether so many of the vectors measured in bytes came out saturated, and
// so had to be measured again in 16-bit lanes, that the rest are better
// measured in 16-bit lanes straight away. Against every codeword, bytes take
// about 0.57 of the time of the 16-bit yardstick and the 16-bit fallback
// about 0.83, so past 5 in 16 measuring twice costs more than measuring once.
inline bool TooFar(int farCount, int measured) { return measured >= 2 * LANES && 16 * farCount > 5 * measured; }

// out[i] = the nearest codeword to words[i], i < count, by every codeword
// but the duplicates, 32 vectors at a time in byte lanes, then exactly for
// those that saturate.
OMBRISK_AVX2 void MeasureEvery(const uint32_t* words, int count, uint8_t* out) {
    static uint16_t far[VECS];  // vectors 255 or more from every codeword
    int farCount = 0;
    alignas(32) uint32_t tail[LANES];
    alignas(32) uint8_t found[LANES];
    for (int i = 0; i < count; i += LANES) {
        if (TooFar(farCount, i)) {
            for (int at = i; at < count; at++) far[farCount++] = static_cast<uint16_t>(at);
            break;
        }
        const int n = std::min(LANES, count - i);
        const uint32_t* batch = words + i;
        if (n < LANES) {  // the last batch, filled up with copies of its last vector
            for (int j = 0; j < LANES; j++) tail[j] = words[i + std::min(j, n - 1)];
            batch = tail;
        }
        __m256i v[DIM], lo[DIM], hi[DIM];
        LoadBatch(batch, v, lo, hi);
        for (uint32_t lanes = Measure8(v, found, kept, keptCount); lanes != 0; lanes &= lanes - 1) {
            const int at = Slot(static_cast<int>(_tzcnt_u32(lanes)));
            if (at < n) far[farCount++] = static_cast<uint16_t>(i + at);
        }
        std::memcpy(out + i, found, n);
    }
    // Saturated distances cannot tell these apart: measure them exactly.
    ExhaustiveFor<2>(reinterpret_cast<const int8_t*>(words), far, farCount, out, kept, keptCount);
}

// The end of a pass of batches: the remainders of the groups before group
// end, the far slots exactly, and the results by distinct vector.
OMBRISK_AVX2 void Finish(int end, uint16_t* far, int farCount) {
    // The few vectors left over in the groups, together in batches of their
    // own, against every codeword but the duplicates.
    alignas(32) static uint32_t loose[VECS];
    static uint16_t from[VECS];
    static uint8_t found[VECS];
    int count = 0;
    for (int g = 0; g < end; g++)
        for (int slot = batched[g]; slot < ends[g]; slot++) {
            loose[count] = vw[slot];
            from[count++] = static_cast<uint16_t>(slot);
        }
    MeasureEvery(loose, count, found);
    for (int i = 0; i < count; i++) res[from[i]] = found[i];
    // Saturated distances cannot tell these apart: measure them exactly.
    ExhaustiveFor<2>(reinterpret_cast<const int8_t*>(vw), far, farCount, res, kept, keptCount);
#pragma GCC unroll 8
    for (int u = 0; u < unique; u++) ures[u] = res[pos[u]];
}

OMBRISK_AVX2 void SearchBatches() {
    Group();
    static uint16_t far[SLOTS];  // slots whose vector is 255 or more from every codeword
    int farCount = 0;
    int measured = 0;  // slots measured in batches
    for (int g = 0; g < WORDS; g++) {
        for (int slot = first[g]; slot < batched[g]; slot += LANES) {
            if (TooFar(farCount, measured)) {
                // The rest all go to the exact kernel; groups before this one
                // still have their remainders to do.
                for (int at = slot; at < ends[g]; at++) far[farCount++] = static_cast<uint16_t>(at);
                for (int h = g + 1; h < WORDS; h++)
                    for (int at = first[h]; at < ends[h]; at++) far[farCount++] = static_cast<uint16_t>(at);
                Finish(g, far, farCount);
                return;
            }
            measured += LANES;
            __m256i v[DIM], lo[DIM], hi[DIM];
            LoadBatch(vw + slot, v, lo, hi);
            // A limit of 255 passes every codeword but the duplicates.
            __m256i limit = SpreadMax(Distances(v, g));
            uint32_t mask[BLOCKS];
            Candidates(lo, hi, limit, mask);
            uint8_t list[WORDS + 8];
            int count = ToList(mask, list);
            for (uint32_t lanes = Measure8(v, res + slot, list, count); lanes != 0; lanes &= lanes - 1)
                far[farCount++] = static_cast<uint16_t>(slot + Slot(static_cast<int>(_tzcnt_u32(lanes))));
        }
    }
    Finish(WORDS, far, farCount);
}

OMBRISK_AVX2 void SearchAvx2() {
    PrepareCodebook();
    Deduplicate();
    if (passes == 0)
        MeasureEvery(uw, unique, ures);
    else
        SearchBatches();
#pragma GCC unroll 8
    for (int n = 0; n < VECS; n++) nearest[n] = ures[rep[n]];
}

// SumPlain with each vector sign-extended and added as one 128-bit word.
OMBRISK_AVX2 void SumAvx2() {
    std::memset(setSums, 0, sizeof setSums);
    std::memset(setCounts, 0, sizeof setCounts);
    for (int n = 0; n < VECS; n += SETS)
        for (int q = 0; q < SETS; q++) {
            int32_t word;
            std::memcpy(&word, bufor + DIM * (n + q), DIM);
            __m128i* sum = reinterpret_cast<__m128i*>(setSums[q] + DIM * nearest[n + q]);
            _mm_storeu_si128(sum, _mm_add_epi32(_mm_loadu_si128(sum), _mm_cvtepi8_epi32(_mm_cvtsi32_si128(word))));
            setCounts[q][nearest[n + q]]++;
        }
    MergeSums();
}

const bool avx2 = HasAvx2();  // decided once, when the tool starts

}  // namespace

void SearchFast() { avx2 ? SearchAvx2() : SearchPlain(); }

void SearchExhaustive() { avx2 ? ExhaustiveAvx2() : SearchPlain(); }

void SumFast() { avx2 ? SumAvx2() : SumPlain(); }

#else

void SearchFast() { SearchPlain(); }
void SumFast() { SumPlain(); }

void SearchExhaustive() { SearchPlain(); }

#endif
