#include "engine/refined/merge.h"

#include <cstdint>
#include <utility>

#include "engine/kernels/kernels.h"
#include "engine/refined/merge_tables.h"
#include "engine/refined/training.h"
#include "engine/state.h"

namespace ombrisk {
namespace {

using merging::LANES;
using merging::Tables;

constexpr float FAR = 1e30f;  // a mean past every other: squared, past every float

// Slot s's mean in 64ths, rounded to nearest, halves upward (the sum below
// 2^21, so 64 times it below 2^27).
void SetMean(Tables& t, int s) {
    for (int c = 0; c < DIM; c++)
        t.meanOf[c][s] = static_cast<float>(t.mean[c][s] = RoundedMean(t.sum[s][c] * (1 << merging::SHIFT), t.count[s]));
    t.countOf[s] = static_cast<float>(t.count[s]);
}

// Slot s, past the last live one: a mean too far for the screens to pass
// (as another's nearest), a nearest no merge is nearer than (for its own
// column), and a cost the tournament never picks.
void Clear(Tables& t, int s) {
    for (int c = 0; c < DIM; c++) t.meanOf[c][s] = FAR;
    t.countOf[s] = 1;
    t.value[s] = 0;
    t.cost[s] = UINT64_MAX, t.rest[s] = 0, t.below[s] = 1;
}

// The plain loops the kernels' scans (merge_lanes.h) are held to: every
// other slot offered in increasing order.
void PlainNearest(Tables& t, int a) {
    merging::Unknown(t, a);
    for (int j = 0; j < t.live; j++)
        if (j != a) merging::Offer(t, a, j, merging::Squared(t, a, j));
    merging::Priced(t, a);
}

// Slot a's nearest found, screened from bound, a cost no less than its
// least (infinite: the scan finds one for itself).
void Nearest(const Kernels* kernels, Tables& t, int a, float bound) {
    t.least[a] = bound;
    kernels ? kernels->mergeNearest(t, a) : PlainNearest(t, a);
}

void AllNearest(const Kernels* kernels, Tables& t) {
    if (kernels) return kernels->mergeAll(t);
    for (int s = 0; s < t.live; s++) PlainNearest(t, s);
}

// Node i of the tournament: the cheaper of its two, the left on a tie.
void Play(Tables& t, int i) {
    const int l = t.winner[2 * i], r = t.winner[2 * i + 1];
    t.winner[i] = merging::Cheaper(t, r, l) ? r : l;
}

// The tournament above slot s played again, after s's cost changed (and
// nothing else's). A node that keeps a winner other than s passes on what
// it passed before, so the nodes above it are as they were.
void Replay(Tables& t, int s) {
    for (int i = (t.size + s) / 2; i >= 1; i /= 2) {
        const int was = t.winner[i];
        Play(t, i);
        if (t.winner[i] == was && was != s) return;
    }
}

void PlayAll(Tables& t) {
    for (int s = 0; s < t.size; s++) t.winner[t.size + s] = s;
    for (int i = t.size - 1; i >= 1; i--) Play(t, i);
}

// Every seed's cell, from the owner of every laid vector.
void GatherCells(RefinedState& r, const Distinct& d) {
    Tables& t = r.merging;
    const seeding::Tables& s = r.seeding;
    t.live = r.seeds;
    t.size = 1;
    while (t.size < t.live) t.size *= 2;
    for (int k = 0; k < r.seeds; k++) {
        for (int c = 0; c < DIM; c++) t.sum[k][c] = 0;
        t.count[k] = 0;
        t.id[k] = t.into[k] = t.slotOf[k] = k;
        t.merges[k] = 0;
    }
    // In the order the seeding laid them, where neighbours mostly share a
    // seed: a run of one seed's vectors is summed before it is added in.
    for (int at = 0; at < d.distinct;) {
        const int k = s.owner[at];
        int32_t sum[DIM] = {}, count = 0;
        for (; at < d.distinct && s.owner[at] == k; at++) {
            const int32_t n = static_cast<int32_t>(s.times[at]);
            for (int c = 0; c < DIM; c++) sum[c] += n * s.at[c][at];
            count += n;
        }
        for (int c = 0; c < DIM; c++) t.sum[k][c] += sum[c];
        t.count[k] += count;
    }
    for (int k = 0; k < r.seeds; k++) SetMean(t, k);
    for (int k = r.seeds; k < t.size + LANES; k++) Clear(t, k);
}

// Slot from's cell into slot to.
void Move(Tables& t, int from, int to) {
    for (int c = 0; c < DIM; c++) t.sum[to][c] = t.sum[from][c], t.mean[c][to] = t.mean[c][from], t.meanOf[c][to] = t.meanOf[c][from];
    t.count[to] = t.count[from];
    t.countOf[to] = t.countOf[from];
    t.nearest[to] = t.nearest[from];
    t.top[to] = t.top[from];
    t.below[to] = t.below[from];
    t.value[to] = t.value[from];
    t.cost[to] = t.cost[from];
    t.rest[to] = t.rest[from];
    t.partner[to] = t.partner[from];
    t.seen[to] = t.seen[from];
    t.id[to] = t.id[from];
    t.slotOf[t.id[to]] = to;
}

// Slots a and b into the lower of the two; the last slot fills the other.
// A slot whose nearest was one of them keeps its cost until it comes up
// cheapest, and only then is its nearest found again (MergeSeeds says why
// that is enough).
void MergePair(const Kernels* kernels, Tables& t, int a, int b) {
    if (b < a) std::swap(a, b);
    for (int c = 0; c < DIM; c++) t.sum[a][c] += t.sum[b][c];
    t.count[a] += t.count[b];
    SetMean(t, a);
    t.into[t.id[b]] = t.id[a];
    t.merges[t.id[a]]++, t.merges[t.id[b]]++;
    const int last = --t.live;
    if (b != last) Move(t, last, b), Replay(t, b);
    Clear(t, last);
    Replay(t, last);
    Nearest(kernels, t, a, __builtin_inff());
    Replay(t, a);
}

// The seed numbering the cell seed k's went into, every seed on the way
// pointed straight at it.
int Root(Tables& t, int k) {
    int r = k;
    while (t.into[r] != r) r = t.into[r];
    while (t.into[k] != r) {
        const int next = t.into[k];
        t.into[k] = r;
        k = next;
    }
    return r;
}

// What merging slots a and b adds, in floats: a few roundings from the exact
// cost, which the screen's margin covers.
float Estimate(const Tables& t, int a, int b) {
    return t.countOf[b] * static_cast<float>(merging::Squared(t, a, b)) / (t.countOf[a] + t.countOf[b]);
}

}  // namespace

void MergeSeeds(int8_t* book, const Distinct& d, RefinedState& r, const Kernels* kernels) {
    Tables& t = r.merging;
    GatherCells(r, d);
    AllNearest(kernels, t);
    PlayAll(t);
    // The cheapest entry is a cheapest pair: every pair was measured by
    // whichever of its two cells was scanned later (a merged cell is scanned
    // at once), and that cell's cost, found again when its nearest has
    // merged since, was at most the pair's.
    while (t.live > WORDS) {
        const int a = t.winner[1];
        if (t.merges[t.partner[a]] != t.seen[a]) {  // its nearest has merged since
            // Screened from the cell its nearest went into: mostly the new
            // nearest, or close to it.
            const int into = t.slotOf[Root(t, t.partner[a])];
            Nearest(kernels, t, a, into != a ? Estimate(t, a, into) : __builtin_inff());
            Replay(t, a);
        } else {
            MergePair(kernels, t, a, t.slotOf[t.partner[a]]);
        }
    }
    for (int s = 0; s < WORDS; s++) {
        t.word[t.id[s]] = s;
        for (int c = 0; c < DIM; c++) book[DIM * s + c] = static_cast<int8_t>(RoundedMean(t.sum[s][c], t.count[s]));
    }
    const seeding::Tables& seeds = r.seeding;
    for (int k = 0; k < r.seeds; k++) t.wordOf[k] = static_cast<uint8_t>(t.word[Root(t, k)]);
    for (int u = 0; u < d.distinct; u++) r.cell[u] = t.wordOf[seeds.owner[seeds.place[u]]];
}

}  // namespace ombrisk
