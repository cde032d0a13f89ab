// The fast squared-error search measures the chunk's distinct vectors only
// (equal vectors have the same nearest codeword) against the codebook's
// distinct codewords (a codeword equal to one with a lower number is never
// picked), grouped by guess so that each batch measures only the codewords
// the triangle inequality leaves possible (squared_groups.h).
#include "engine/refined/search.h"

#include <climits>
#include <cstring>

#include "engine/distinct.h"
#include "engine/kernels/kernels.h"
#include "engine/set_bits.h"
#include "engine/refined/squared_tables.h"
#include "engine/chunk.h"
#include "engine/refined/word_distances.h"

namespace ombrisk {
namespace {

#include "engine/kernels/squared_groups.h"

// The kernels of a build without SIMD: the same algorithm, plain loops.
struct PlainKernels {
    static int Within(const int32_t* d, int count, int32_t limit, uint8_t* list) {
        int n = 0;
        for (int j = 0; j < count; j++) {
            list[n] = static_cast<uint8_t>(j);
            n += d[j] <= limit;
        }
        return n;
    }

    static void Measure(squared::Tables& t, const uint16_t* ids, int lanes, const uint8_t* list, int count) {
        for (int i = 0; i < lanes; i++) {
            const int8_t* vec = t.DistinctVector(ids[i]);
            int32_t berr = INT32_MAX;
            int bnum = 0;
            for (int j = 0; j < count; j++) {
                const int32_t d = Squared(vec, t.kept[list[j]]);
                if (d < berr) berr = d, bnum = t.kept[list[j]][DIM];
            }
            t.found[ids[i]] = static_cast<uint8_t>(bnum);
        }
    }
};

}  // namespace

void SearchSquaredFast(ChunkBuffers& c, Distinct& d, squared::Tables& t, const Kernels* kernels) {
    FindDistinct(d, c.vectors);
    squared::KeepDistinctCodewords(t, c.book);
    squared::GroupByGuess(t, d, c.nearest);
    if (kernels != nullptr)
        kernels->squared(t);
    else
        SearchGroups<PlainKernels>(t);
    const uint8_t* found = t.found;
    const uint16_t* distinctOf = d.distinctOf;
    for (int n = 0; n < VECS; n++) c.nearest[n] = found[distinctOf[n]];
}

void SearchSquaredJobs(squared::Tables& t, const Distinct& d, const Kernels* kernels) {
    t.words = d.distinctWord;
    if (kernels != nullptr)
        kernels->squaredJobs(t);
    else
        SearchJobs<PlainKernels>(t);
}

void SearchSquaredAmong(squared::Tables& t, const Distinct& d, const Kernels* kernels, const int8_t (*words)[DIM],
                        const uint8_t* numbers, int count, const uint16_t* ids, int to, uint8_t* nearest) {
    for (int a = 0; a < count; a++) {
        for (int c = 0; c < DIM; c++) t.kept[a][c] = t.keptAt[c][a] = words[a][c];
        t.kept[a][DIM] = numbers[a];
    }
    t.keptCount = count;
    std::memcpy(t.ids, ids, sizeof(uint16_t) * to);
    t.jobCount = 1;
    t.jobs[0] = {0, to, 0, -1, -1};
    SearchSquaredJobs(t, d, kernels);
    for (int i = 0; i < to; i++) nearest[i] = t.found[ids[i]];
}

void SearchSquaredMoved(const ChunkBuffers& c, Distinct& d, squared::Tables& t, const Kernels* kernels, uint8_t* cell,
                        const uint8_t* moved) {
    FindDistinct(d, c.vectors);
    squared::KeepDistinctCodewords(t, c.book);
    const int distinct = d.distinct;
    const int8_t* book = c.book;
    uint8_t movedList[WORDS];
    int movedCount = 0;
    for (int k = 0; k < WORDS; k++)
        if (moved[k] != 0) movedList[movedCount++] = static_cast<uint8_t>(k);
    // For a codeword that stayed, the squared distance to the nearest that
    // moved. A vector of its own less than half that far from it keeps it:
    // every moved codeword is farther (|v - j| >= |j - k| - |v - k| > |v - k|).
    alignas(16) BookColumns at;
    BookToColumns(book, at);
    alignas(16) int32_t apart[WORDS], to[WORDS];
    for (int k = 0; k < WORDS; k++) apart[k] = INT32_MAX;
    for (int i = 0; i < movedCount; i++) {
        DistancesFrom(at, book + DIM * movedList[i], to);
        for (int k = 0; k < WORDS; k++) apart[k] = to[k] < apart[k] ? to[k] : apart[k];
    }
    // The vectors to measure, by codeword, one job a codeword with any:
    // every vector of a moved codeword, the others within reach of one.
    uint8_t measured[VECS];
    int start[WORDS + 1] = {};
    for (int u = 0; u < distinct; u++) {
        const int k = cell[u];
        measured[u] = moved[k] != 0 || 4 * SquaredDistance(DistinctVector(d, u), book + DIM * k) >= apart[k];
        start[k + 1] += measured[u];
    }
    for (int k = 0; k < WORDS; k++) start[k + 1] += start[k];
    t.jobCount = 0;
    int cands = 0;
    for (int k = 0; k < WORDS; k++) {
        if (start[k] == start[k + 1]) continue;
        squared::Tables::Job& job = t.jobs[t.jobCount++];
        job.from = start[k], job.to = start[k + 1], job.pivot = t.keptOf[k];
        if (moved[k] != 0) {
            job.cand = 0, job.count = -1;
        } else {
            job.cand = cands, job.count = squared::Candidates(t, cands, k, movedList, movedCount);
            cands += job.count;
        }
    }
    for (int u = 0; u < distinct; u++)
        if (measured[u]) t.ids[start[cell[u]]++] = static_cast<uint16_t>(u);
    SearchSquaredJobs(t, d, kernels);
    for (int u = 0; u < distinct; u++)
        if (measured[u]) cell[u] = t.found[u];
}

void SearchSquaredPlain(ChunkBuffers& c, Distinct&, squared::Tables&, const Kernels*) {
    for (int n = 0; n < VECS; n++) c.nearest[n] = static_cast<uint8_t>(NearestSquared(c.book, c.vectors + DIM * n));
}

int NearestSquared(const int8_t* book, const int8_t* vec) {
    int32_t berr = INT32_MAX;
    int bnum = 0;
    for (int k = 0; k < WORDS; k++) {
        const int32_t d = SquaredDistance(book + DIM * k, vec);
        if (d < berr) {
            berr = d;
            bnum = k;
        }
    }
    return bnum;
}

}  // namespace ombrisk
