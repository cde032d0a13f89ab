#include "engine/refined/trials.h"

#include <climits>
#include <cstring>

#include "engine/distinct.h"
#include "engine/refined/training.h"
#include "engine/refined/search.h"
#include "engine/state.h"
#include "engine/refined/trial_tables.h"
#include "engine/refined/word_distances.h"

namespace ombrisk {
namespace {


// Whether the training holds itself to the plain loops (the yardstick of
// the tests): then a trial's vectors are measured by the plain loop too.
bool Yardstick(const RefinedWork& on) { return on.refined.search == SearchSquaredPlain; }

// Codeword k of the codebook into the component-major copy.
void Lay(trials::Tables& t, const int8_t* book, int k) {
    for (int c = 0; c < DIM; c++) t.at[c][k] = book[DIM * k + c];
}

// Codeword k's squared distance from the nearest other codeword.
void FindApart(const RefinedWork& on, int k) {
    trials::Tables& t = on.refined.trials;
    alignas(16) int32_t d[WORDS];
    DistancesFrom(t.at, on.chunk.book + DIM * k, d);
    d[k] = INT32_MAX;
    int32_t least = INT32_MAX;
    for (int o = 0; o < WORDS; o++) least = d[o] < least ? d[o] : least;
    t.apart[k] = least;
}

// Cell k's error and weight, from its list.
void Total(const RefinedWork& on, int k) {
    trials::Tables& t = on.refined.trials;
    uint64_t error = 0;
    uint32_t weight = 0;
    for (int u = t.head[k]; u != trials::NONE; u = t.next[u]) {
        error += static_cast<uint64_t>(t.dist[u]) * on.distinct.distinctCount[u];
        weight += on.distinct.distinctCount[u];
    }
    t.error[k] = error;
    t.weight[k] = weight;
}

// Every table from cell[] and the codebook.
void Make(const RefinedWork& on) {
    trials::Tables& t = on.refined.trials;
    for (int k = 0; k < WORDS; k++) t.head[k] = trials::NONE;
    for (int u = on.distinct.distinct - 1; u >= 0; u--) {
        t.dist[u] = SquaredDistance(DistinctVector(on.distinct, u), on.chunk.book + DIM * on.refined.cell[u]);
        t.next[u] = t.head[on.refined.cell[u]];
        t.head[on.refined.cell[u]] = static_cast<uint16_t>(u);
    }
    BookToColumns(on.chunk.book, t.at);
    for (int k = 0; k < WORDS; k++) Total(on, k);
    for (int k = 0; k < WORDS; k++) FindApart(on, k);
}

// Inserts k, with key d, into the count of least key so far (least[], key[],
// least first, the lower number first among equal keys).
template <class Key>
void Rank(uint8_t* least, Key* key, int& have, int count, int k, Key d) {
    if (have == count && d >= key[have - 1]) return;
    int i = have < count ? have++ : have - 1;
    for (; i > 0 && key[i - 1] > d; i--) least[i] = least[i - 1], key[i] = key[i - 1];
    least[i] = static_cast<uint8_t>(k), key[i] = d;
}

// The trial's codewords: the NEAR nearest to x and to codeword j, j among
// them, in increasing number, each once.
void ChooseAround(const RefinedWork& on, const int8_t* x, int j) {
    trials::Tables& t = on.refined.trials;
    alignas(16) int32_t d[2][WORDS];
    DistancesFrom(t.at, x, d[0]);
    DistancesFrom(t.at, on.chunk.book + DIM * j, d[1]);
    d[1][j] = -1;
    uint8_t near[2][trials::NEAR];
    int32_t far[2][trials::NEAR];
    int have[2] = {0, 0};
    for (int s = 0; s < 2; s++)
        for (int k = 0; k < WORDS; k++) Rank(near[s], far[s], have[s], trials::NEAR, k, d[s][k]);
    bool in[WORDS] = {};
    for (int s = 0; s < 2; s++)
        for (int i = 0; i < have[s]; i++) in[near[s][i]] = true;
    t.aroundCount = 0;
    for (int k = 0; k < WORDS; k++)
        if (in[k]) t.around[t.aroundCount++] = static_cast<uint8_t>(k);
}

// The trial's vectors from ids[0] to ids[to - 1] to the nearest of its
// codewords (the lower number among equally near), into goes[] as a place
// in around[].
void Assign(const RefinedWork& on, int to) {
    trials::Tables& t = on.refined.trials;
    if (Yardstick(on)) {
        for (int i = 0; i < to; i++) {
            const int8_t* v = DistinctVector(on.distinct, t.ids[i]);
            int32_t best = INT32_MAX;
            for (int a = 0; a < t.aroundCount; a++) {
                const int32_t d = SquaredDistance(v, t.words[a]);
                if (d < best) best = d, t.goes[i] = static_cast<uint8_t>(a);
            }
        }
        return;
    }
    // By the kernels, as one job against the trial's codewords alone.
    uint8_t placeOf[WORDS], nearest[VECS];
    for (int a = 0; a < t.aroundCount; a++) placeOf[t.around[a]] = static_cast<uint8_t>(a);
    SearchSquaredAmong(on.refined.squared, on.distinct, on.kernels, t.words, t.around, t.aroundCount, t.ids, to, nearest);
    for (int i = 0; i < to; i++) t.goes[i] = placeOf[nearest[i]];
}

// Each of the trial's codewords to the rounded mean of its vectors (one with
// none stays).
void Means(const RefinedWork& on) {
    trials::Tables& t = on.refined.trials;
    int32_t sum[trials::AROUND][DIM] = {}, count[trials::AROUND] = {};
    for (int i = 0; i < t.idCount; i++) {
        const int8_t* v = DistinctVector(on.distinct, t.ids[i]);
        const int w = on.distinct.distinctCount[t.ids[i]];
        for (int c = 0; c < DIM; c++) sum[t.goes[i]][c] += w * v[c];
        count[t.goes[i]] += w;
    }
    for (int a = 0; a < t.aroundCount; a++)
        if (count[a] > 0)
            for (int c = 0; c < DIM; c++) t.words[a][c] = static_cast<int8_t>(RoundedMean(sum[a][c], count[a]));
}

// The codeword to move: one of the LEAST whose loss would cost least (its
// weight times its squared distance from the nearest other bounds what
// losing it costs), drawn.
int ChooseLeast(const RefinedWork& on) {
    const trials::Tables& t = on.refined.trials;
    uint8_t least[trials::LEAST];
    uint64_t use[trials::LEAST];
    int have = 0;
    for (int k = 0; k < WORDS; k++)
        Rank(least, use, have, trials::LEAST, k, static_cast<uint64_t>(t.weight[k]) * static_cast<uint32_t>(t.apart[k]));
    return least[Draw(on.refined) % trials::LEAST];
}

// A distinct vector drawn with probability its share of the total error.
int ChooseBadlyServed(const RefinedWork& on, uint64_t total) {
    const trials::Tables& t = on.refined.trials;
    uint64_t r = Draw(on.refined) % total;
    int k = 0;
    while (r >= t.error[k]) r -= t.error[k++];
    int u = t.head[k];
    for (;; u = t.next[u]) {
        const uint64_t w = static_cast<uint64_t>(t.dist[u]) * on.distinct.distinctCount[u];
        if (r < w) break;
        r -= w;
    }
    return u;
}

// The trial's outcome into the tables: codewords, cells and lists, errors,
// and the distances apart of every codeword that moved or was nearest to one.
void Keep(const RefinedWork& on) {
    trials::Tables& t = on.refined.trials;
    uint8_t movedList[trials::AROUND];
    int movedCount = 0;
    for (int a = 0; a < t.aroundCount; a++) {
        int8_t* w = on.chunk.book + DIM * t.around[a];
        if (std::memcmp(w, t.words[a], DIM) != 0) movedList[movedCount++] = t.around[a];
        std::memcpy(w, t.words[a], DIM);
        Lay(t, on.chunk.book, t.around[a]);
        t.head[t.around[a]] = trials::NONE;
    }
    for (int i = t.idCount - 1; i >= 0; i--) {
        const int u = t.ids[i], k = t.around[t.goes[i]];
        on.refined.cell[u] = static_cast<uint8_t>(k);
        t.dist[u] = SquaredDistance(DistinctVector(on.distinct, u), on.chunk.book + DIM * k);
        t.next[u] = t.head[k];
        t.head[k] = static_cast<uint16_t>(u);
    }
    for (int a = 0; a < t.aroundCount; a++) Total(on, t.around[a]);
    // Only the codewords that moved find how far apart they are again: for
    // the others it is an estimate, which is all the choice of the next
    // trials asks.
    for (int i = 0; i < movedCount; i++) FindApart(on, movedList[i]);
}

// One trial; false when there is nothing left to gain (no error at all).
bool Trial(const RefinedWork& on) {
    trials::Tables& t = on.refined.trials;
    uint64_t total = 0;
    for (int k = 0; k < WORDS; k++) total += t.error[k];
    if (total == 0) return false;
    const int j = ChooseLeast(on);
    const int8_t* x = DistinctVector(on.distinct, ChooseBadlyServed(on, total));
    ChooseAround(on, x, j);
    // The vectors of the cells around, codeword j's first.
    uint64_t before = 0;
    int place = 0;
    t.idCount = 0;
    for (int u = t.head[j]; u != trials::NONE; u = t.next[u]) t.ids[t.idCount++] = static_cast<uint16_t>(u);
    const int own = t.idCount;
    for (int a = 0; a < t.aroundCount; a++) {
        const int k = t.around[a];
        std::memcpy(t.words[a], k == j ? x : on.chunk.book + DIM * k, DIM);
        before += t.error[k];
        if (k == j) {
            place = a;
            continue;
        }
        for (int u = t.head[k]; u != trials::NONE; u = t.next[u]) t.ids[t.idCount++] = static_cast<uint16_t>(u);
    }
    // Codeword j to x: its own vectors go to the nearest of the codewords
    // around, and each of the others to x if that is nearer than its own.
    Assign(on, own);
    for (int i = own; i < t.idCount; i++) {
        const int u = t.ids[i], k = on.refined.cell[u];
        const int32_t d = SquaredDistance(DistinctVector(on.distinct, u), x);
        int a = place;
        if (!(d < t.dist[u] || (d == t.dist[u] && j < k)))
            for (a = 0; t.around[a] != k; a++) {
            }
        t.goes[i] = static_cast<uint8_t>(a);
    }
    // Then steps of k-means among them.
    for (int step = 0; step < trials::STEPS; step++) {
        Means(on);
        Assign(on, t.idCount);
    }
    uint64_t after = 0;
    for (int i = 0; i < t.idCount; i++)
        after += static_cast<uint64_t>(SquaredDistance(DistinctVector(on.distinct, t.ids[i]), t.words[t.goes[i]])) * on.distinct.distinctCount[t.ids[i]];
    if (after < before) Keep(on);
    return true;
}

}  // namespace

void RunTrials(const RefinedWork& on, int count) {
    Make(on);
    for (int i = 0; i < count; i++)
        if (!Trial(on)) break;
}

}  // namespace ombrisk
