// The fast squared-error search measures the chunk's distinct vectors only
// (equal vectors have the same nearest codeword) against the codebook's
// distinct codewords (a codeword equal to one with a lower number is never
// picked), grouped by guess so that each batch measures only the codewords
// the triangle inequality leaves possible (squared_groups.h).
#include "search_squared.h"

#include <cstring>

#include "distinct.h"
#include "classic.h"
#include "search.h"
#include "search_kernels.h"
#include "set_bits.h"
#include "squared_tables.h"

namespace {

#include "squared_groups.h"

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

    static void Measure(const uint16_t* ids, int lanes, const uint8_t* list, int count) {
        for (int i = 0; i < lanes; i++) {
            const int8_t* vec = squared::DistinctVector(ids[i]);
            int32_t berr = INT32_MAX;
            int bnum = 0;
            for (int j = 0; j < count; j++) {
                const int32_t d = Squared(vec, squared::kept[list[j]]);
                if (d < berr) berr = d, bnum = squared::kept[list[j]][DIM];
            }
            squared::found[ids[i]] = static_cast<uint8_t>(bnum);
        }
    }
};

}  // namespace

void SearchSquaredFast() {
    FindDistinct();
    squared::KeepDistinctCodewords();
    squared::GroupByGuess(nearest);
    if (kernels != nullptr)
        kernels->squared();
    else
        SearchGroups<PlainKernels>();
    for (int n = 0; n < VECS; n++) nearest[n] = squared::found[distinctOf[n]];
}

void SearchSquaredPlain() {
    for (int n = 0; n < VECS; n++) nearest[n] = static_cast<uint8_t>(NearestSquared(bufor + DIM * n));
}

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
