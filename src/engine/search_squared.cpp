// The fast squared-error search measures the chunk's distinct vectors only
// (equal vectors have the same nearest codeword) against the codebook's
// distinct codewords (a codeword equal to one with a lower number is never
// picked), grouped by guess so that each batch measures only the codewords
// the triangle inequality leaves possible (squared_groups.h).
#include "engine/search_squared.h"

#include <climits>
#include <cstring>

#include "engine/distinct.h"
#include "engine/kernels/search_kernels.h"
#include "engine/set_bits.h"
#include "engine/squared_tables.h"
#include "engine/state.h"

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

void SearchSquaredFast(Encoder& e) {
    FindDistinct(e);
    squared::KeepDistinctCodewords(e);
    squared::GroupByGuess(e, e.nearest);
    if (e.kernels != nullptr)
        e.kernels->squared(e);
    else
        SearchGroups<PlainKernels>(e.squared);
    const uint8_t* found = e.squared.found;
    const uint16_t* distinctOf = e.distinct.distinctOf;
    for (int n = 0; n < VECS; n++) e.nearest[n] = found[distinctOf[n]];
}

void SearchSquaredJobs(Encoder& e) {
    e.squared.words = e.distinct.distinctWord;
    if (e.kernels != nullptr)
        e.kernels->squaredJobs(e);
    else
        SearchJobs<PlainKernels>(e.squared);
}

void SearchSquaredMoved(Encoder& e, uint8_t* cell, const uint8_t* moved) {
    FindDistinct(e);
    squared::KeepDistinctCodewords(e);
    squared::Tables& t = e.squared;
    const int distinct = e.distinct.distinct;
    uint8_t movedList[WORDS];
    int movedCount = 0;
    for (int k = 0; k < WORDS; k++)
        if (moved[k] != 0) movedList[movedCount++] = static_cast<uint8_t>(k);
    // The vectors by codeword, one job a codeword that any has.
    int at[WORDS + 1] = {};
    for (int u = 0; u < distinct; u++) at[cell[u] + 1]++;
    for (int k = 0; k < WORDS; k++) at[k + 1] += at[k];
    t.jobCount = 0;
    int cands = 0;
    for (int k = 0; k < WORDS; k++) {
        if (at[k] == at[k + 1]) continue;
        squared::Tables::Job& job = t.jobs[t.jobCount++];
        job.from = at[k], job.to = at[k + 1], job.pivot = t.keptOf[k];
        if (moved[k] != 0) {
            job.cand = 0, job.count = -1;
        } else {
            job.cand = cands, job.count = squared::Candidates(t, cands, k, movedList, movedCount);
            cands += job.count;
        }
    }
    for (int u = 0; u < distinct; u++) t.ids[at[cell[u]]++] = static_cast<uint16_t>(u);
    SearchSquaredJobs(e);
    for (int u = 0; u < distinct; u++) cell[u] = t.found[u];
}

void SearchSquaredPlain(Encoder& e) {
    for (int n = 0; n < VECS; n++) e.nearest[n] = static_cast<uint8_t>(NearestSquared(e.bbufor, e.bufor + DIM * n));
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
