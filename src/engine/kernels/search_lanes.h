// The fast city-block search, written once over a target's Lanes (W byte
// lanes a register): for every distinct vector the same codeword as
// Nearest, found by measuring far fewer codewords, W vectors at a time in
// byte lanes. Included by each target's file inside its namespace and target
// region, after its Lanes; includes nothing itself (search_tables.h, set_bits.h
// and <cstring> come first).
//
// Why it stays exact.
//  1. Duplicates. A codeword equal to one with a lower number is never picked
//     (it is exactly as near, and the lower number wins), so it is never
//     measured.
//  2. Batches. When the codebook has guesses (nearest[], left by the pass
//     before), vectors are grouped by guess g and each group is cut into
//     batches of W. In a batch, every vector v has an upper bound u(v) =
//     d(v, g) on its nearest distance; U is the largest. The batch's vectors
//     lie in a box, [L_c, H_c] in each component c, and the city-block
//     distance from any v in the box to a codeword w is at least the
//     distance from the box to w:
//       d(v, w) >= sum over c of max(0, L_c - w_c, w_c - H_c).
//     A codeword whose box distance exceeds U is farther than g from every
//     vector in the batch, so it can be neither nearest nor tied. The others
//     (g among them) are measured in increasing number, keeping a strictly
//     smaller distance only: the plain loop run over a subset that holds
//     every codeword it could pick, so it picks the same one. Without
//     guesses (the codebook is fresh seeds) every codeword but the
//     duplicates is measured.
//  3. Bytes. A batch is measured in unsigned bytes (values biased by 128),
//     with sums that saturate at 255. Below 255 saturated sums order and tie
//     exactly as true ones, so a vector whose nearest saturated distance is
//     below 255 has its true nearest codeword. When U < 255 that holds for
//     every vector of the batch (g is measured). When U = 255 every codeword
//     but the duplicates is measured, and a vector that still finds nothing
//     below 255 is measured again in 16-bit lanes against every codeword.
//  4. Remainders. A group's last few vectors, too few to fill a batch, are
//     put together in batches of their own and measured against every
//     codeword but the duplicates, as without guesses.
//
// A guess only decides how much is measured, never the result.

// Every kernel works on the classic training's tables (t) and the codebook
// they were prepared from (book).
template <class L> void MeasureEvery(city::Tables& t, const int8_t* book, const uint32_t* words, int count, uint8_t* out);
template <class L> uint32_t MeasureGuessed(const city::Tables& t, const uint32_t* words, uint8_t* out, int g);
template <class L> void FinishBatches(city::Tables& t, const int8_t* book, int end, uint16_t* far, int farCount);
template <class L, int G>
void Exact(city::Tables& t, const int8_t* book, const int8_t* vecs, const uint16_t* ids, int count, uint8_t* out,
           const uint8_t* words, int wordCount);

// found[] for every distinct vector, when there are no guesses.
template <class L>
void Every(city::Tables& t, const int8_t* book) {
    MeasureEvery<L>(t, book, t.uw, t.unique, t.found);
}

// Whether so many of the vectors measured in bytes came out saturated, and
// so had to be measured again in 16-bit lanes, that the rest are better
// measured in 16-bit lanes straight away. Against every codeword, bytes take
// about 0.57 of the time of the 16-bit yardstick and the 16-bit fallback
// about 0.83, so past 5 in 16 measuring twice costs more than measuring once.
template <class L>
bool TooFar(int farCount, int measured) {
    return measured >= 2 * L::W && 16 * farCount > 5 * measured;
}

// res[] for every slot of the groups: each batch against the codewords its
// box leaves possible, then the remainders and the saturated vectors.
template <class L>
void Batches(city::Tables& t, const int8_t* book) {
    const int* first = t.first;
    const int* batched = t.batched;
    const int* ends = t.ends;
    uint16_t* far = t.farSlots;  // slots whose vector is 255 or more from every codeword
    int farCount = 0;
    int measured = 0;  // slots measured in batches
    for (int g = 0; g < WORDS; g++) {
        for (int slot = first[g]; slot < batched[g]; slot += L::W) {
            if (TooFar<L>(farCount, measured)) {
                // The rest all go to the exact kernel; groups before this one
                // still have their remainders to do.
                for (int at = slot; at < ends[g]; at++) far[farCount++] = static_cast<uint16_t>(at);
                for (int h = g + 1; h < WORDS; h++)
                    for (int at = first[h]; at < ends[h]; at++) far[farCount++] = static_cast<uint16_t>(at);
                FinishBatches<L>(t, book, g, far, farCount);
                return;
            }
            measured += L::W;
            for (uint32_t lanes = MeasureGuessed<L>(t, t.vw + slot, t.res + slot, g); lanes != 0; lanes &= lanes - 1)
                far[farCount++] = static_cast<uint16_t>(slot + L::Slot(__builtin_ctz(lanes)));
        }
    }
    FinishBatches<L>(t, book, WORDS, far, farCount);
}

// Every codeword for every vector of the chunk, 16-bit lanes: the yardstick.
struct All {
    uint16_t ids[VECS];
    uint8_t words[WORDS];
};
inline constexpr All ALL = [] {
    All all{};
    for (int n = 0; n < VECS; n++) all.ids[n] = static_cast<uint16_t>(n);
    for (int k = 0; k < WORDS; k++) all.words[k] = static_cast<uint8_t>(k);
    return all;
}();

template <class L>
void Exhaustive(city::Tables& t, const int8_t* book, const int8_t* vectors, uint8_t* out) {
    Exact<L, 1>(t, book, vectors, ALL.ids, VECS, out, ALL.words, WORDS);
}

// Saturated city-block distances, lane by lane, of the vectors v from
// codeword k.
template <class L>
typename L::V Distances(const uint32_t (*spread)[DIM + 1], const typename L::V* v, int k) {
    using V = typename L::V;
    const V d01 = L::AddSat(L::AbsDiff(v[0], L::Splat32(spread[k][0])), L::AbsDiff(v[1], L::Splat32(spread[k][1])));
    const V d23 = L::AddSat(L::AbsDiff(v[2], L::Splat32(spread[k][2])), L::AbsDiff(v[3], L::Splat32(spread[k][3])));
    return L::AddSat(d01, d23);
}

// The plain loop in byte lanes for the vectors in v, over the codewords in
// list, its results stored in out in slot order. Returns the lanes whose
// vector found no distance below 255 (bit p: lane p), left to be measured
// exactly.
template <class L>
uint32_t Measure8(const uint32_t (*spread)[DIM + 1], const typename L::V* v, uint8_t* out, const uint8_t* list, int count) {
    using V = typename L::V;
    V berr = L::Splat8(0xFF);
    V bnum = L::Zero();
#pragma GCC unroll 2
    for (int i = 0; i < count; i++) {
        const int k = list[i];
        const V nearest = L::Min(berr, Distances<L>(spread, v, k));
        const V notNearer = L::Eq(nearest, berr);
        berr = nearest;
        bnum = L::Select(notNearer, bnum, L::Splat32(spread[k][DIM]));
    }
    L::Put(out, bnum);
    return L::Bits(L::Eq(berr, L::Splat8(0xFF)));
}

// mask[b]: the codewords of block b (W codewords, bit i: codeword W b + i)
// that are neither duplicates nor farther than limit from the box [lo, hi].
template <class L>
void Candidates(const city::Tables& t, const typename L::V* lo, const typename L::V* hi, typename L::V limit, uint32_t* mask) {
    using V = typename L::V;
    for (int b = 0; b < WORDS / L::W; b++) {
        const int base = b * L::W;
        V d[DIM];
        for (int c = 0; c < DIM; c++) {
            const V w = L::Load(t.cb[c] + base);
            d[c] = L::Or(L::SubSat(lo[c], w), L::SubSat(w, hi[c]));
        }
        const V box = L::AddSat(L::AddSat(d[0], d[1]), L::AddSat(d[2], d[3]));
        const V within = L::Eq(L::Max(box, limit), limit);  // box <= limit
        mask[b] = L::Bits(L::AndNot(L::Load(t.duplicate + base), within));
    }
}

// The codewords in the candidate masks as a list in increasing number, made
// a mask byte at a time from a table of the set bits of every byte value,
// with no branch on the bits. Returns the count; list has room for 8 more
// than WORDS.
template <class L>
int ToList(const uint32_t* mask, uint8_t* list) {
    int count = 0;
    for (int b = 0; b < WORDS / L::W; b++)
        for (int j = 0; j < L::W / 8; j++) {
            const unsigned m = mask[b] >> (8 * j) & 0xFF;
            const uint64_t at = SET_BITS[m] + static_cast<uint64_t>(b * L::W + 8 * j) * 0x0101010101010101u;
            std::memcpy(list + count, &at, 8);
            count += __builtin_popcount(m);
        }
    return count;
}

// One batch of W slots from words on, whose guess is codeword g: measured against the codewords its
// box leaves possible. Returns the saturated lanes.
template <class L>
uint32_t MeasureGuessed(const city::Tables& t, const uint32_t* words, uint8_t* out, int g) {
    using V = typename L::V;
    V v[DIM], lo[DIM], hi[DIM];
    L::LoadBatch(words, v, lo, hi);
    // A limit of 255 passes every codeword but the duplicates.
    const V limit = L::MaxAll(Distances<L>(t.spread, v, g));
    uint32_t mask[WORDS / L::W];
    Candidates<L>(t, lo, hi, limit, mask);
    uint8_t list[WORDS + 8];
    return Measure8<L>(t.spread, v, out, list, ToList<L>(mask, list));
}

// out[i] = the nearest codeword to words[i], i < count, by every codeword
// but the duplicates, W vectors at a time in byte lanes, then exactly for
// those that saturate.
template <class L>
void MeasureEvery(city::Tables& t, const int8_t* book, const uint32_t* words, int count, uint8_t* out) {
    using V = typename L::V;
    uint16_t* far = t.farVecs;  // vectors 255 or more from every codeword
    int farCount = 0;
    alignas(64) uint32_t tail[L::W];
    alignas(64) uint8_t got[L::W];
    for (int i = 0; i < count; i += L::W) {
        if (TooFar<L>(farCount, i)) {
            for (int at = i; at < count; at++) far[farCount++] = static_cast<uint16_t>(at);
            break;
        }
        const int n = count - i < L::W ? count - i : L::W;
        const uint32_t* batch = words + i;
        if (n < L::W) {  // the last batch, filled up with copies of its last vector
            for (int j = 0; j < L::W; j++) tail[j] = words[i + (j < n ? j : n - 1)];
            batch = tail;
        }
        V v[DIM], lo[DIM], hi[DIM];
        L::LoadBatch(batch, v, lo, hi);
        for (uint32_t lanes = Measure8<L>(t.spread, v, got, t.kept, t.keptCount); lanes != 0; lanes &= lanes - 1) {
            const int at = L::Slot(__builtin_ctz(lanes));
            if (at < n) far[farCount++] = static_cast<uint16_t>(i + at);
        }
        std::memcpy(out + i, got, n);
    }
    // Saturated distances cannot tell these apart: measure them exactly.
    Exact<L, 2>(t, book, reinterpret_cast<const int8_t*>(words), far, farCount, out, t.kept, t.keptCount);
}

// The end of a pass of batches: the remainders of the groups before group
// end, together in batches of their own against every codeword but the
// duplicates, then the far slots exactly.
template <class L>
void FinishBatches(city::Tables& t, const int8_t* book, int end, uint16_t* far, int farCount) {
    const int* batched = t.batched;
    const int* ends = t.ends;
    uint32_t* loose = t.loose;
    uint16_t* from = t.from;
    uint8_t* got = t.got;
    uint8_t* res = t.res;
    int count = 0;
    for (int g = 0; g < end; g++)
        for (int slot = batched[g]; slot < ends[g]; slot++) {
            loose[count] = t.vw[slot];
            from[count++] = static_cast<uint16_t>(slot);
        }
    MeasureEvery<L>(t, book, loose, count, got);
    for (int i = 0; i < count; i++) res[from[i]] = got[i];
    // Saturated distances cannot tell these apart: measure them exactly.
    Exact<L, 2>(t, book, reinterpret_cast<const int8_t*>(t.vw), far, farCount, res, t.kept, t.keptCount);
}

// The vectors listed in ids, H * G at a time (H 16-bit lanes a register),
// against the codewords listed in words (increasing), no pruning at all: each
// component and number of those codewords is spread over H lanes once, then
// loaded where needed. G = 1 is the yardstick; the fallbacks take G = 2,
// which loads each codeword once for W vectors.
template <class L, int G>
void Exact(city::Tables& t, const int8_t* book, const int8_t* vecs, const uint16_t* ids, int count, uint8_t* out,
           const uint8_t* words, int wordCount) {
    using V = typename L::V;
    if (count == 0) return;
    constexpr int H = L::W / 2;
    constexpr int N = H * G;
    static_assert(H <= city::MAX_LANES / 2);
    auto* spread = t.book;  // the codewords' components, H lanes each
    for (int j = 0; j < wordCount; j++) {
        const int k = words[j];
        for (int c = 0; c < DIM; c++) L::Store(spread[j][c], L::Splat16(book[DIM * k + c]));
        L::Store(spread[j][DIM], L::Splat16(static_cast<int16_t>(k)));
    }
    alignas(64) int16_t vx[G][DIM][H];
    alignas(64) uint16_t num[N];
    for (int i0 = 0; i0 < count; i0 += N) {
        const int lanes = count - i0 < N ? count - i0 : N;
        for (int h = 0; h < G; h++)
            for (int i = 0; i < H; i++) {
                const int at = H * h + i < lanes ? H * h + i : lanes - 1;
                const int8_t* vec = vecs + DIM * ids[i0 + at];
                for (int c = 0; c < DIM; c++) vx[h][c][i] = vec[c];
            }
        V v[G][DIM], berr[G], bnum[G];
        for (int h = 0; h < G; h++) {
            for (int c = 0; c < DIM; c++) v[h][c] = L::Load(vx[h][c]);
            berr[h] = L::Splat16(0x7FFF);
            bnum[h] = L::Zero();
        }
        for (int k = 0; k < wordCount; k++) {
            const V w[DIM + 1] = {L::Load(spread[k][0]), L::Load(spread[k][1]), L::Load(spread[k][2]), L::Load(spread[k][3]),
                                  L::Load(spread[k][DIM])};
            for (int h = 0; h < G; h++) {
                V d = L::Abs16(L::Sub16(v[h][0], w[0]));
                for (int c = 1; c < DIM; c++) d = L::Add16(d, L::Abs16(L::Sub16(v[h][c], w[c])));
                const V nearer = L::Gt16(berr[h], d);
                berr[h] = L::Min16(berr[h], d);
                bnum[h] = L::Select(nearer, w[DIM], bnum[h]);
            }
        }
        for (int h = 0; h < G; h++) L::Store(num + H * h, bnum[h]);
        for (int i = 0; i < lanes; i++) out[ids[i0 + i]] = static_cast<uint8_t>(num[i]);
    }
}
