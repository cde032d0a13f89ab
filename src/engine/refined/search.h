// The nearest codeword by squared error, which is what the refined training
// minimizes: the sum over the four components of the squared difference,
// 0 to 260100, the lowest number winning among equally near codewords.
#pragma once

#include <cstdint>

#include "format/record.h"

namespace ombrisk {

struct ChunkBuffers;
struct Distinct;
struct Kernels;
namespace squared {
struct Tables;
}

// The squared distance of two words.
inline int32_t SquaredDistance(const int8_t* a, const int8_t* b) {
    int32_t d = 0;
    for (int c = 0; c < 4; c++) d += (a[c] - b[c]) * (a[c] - b[c]);
    return d;
}

int NearestSquared(const int8_t* book, const int8_t* vec);

// One pass: nearest[n] for every vector of the chunk against the codebook.
// The plain loop reads only the buffers; the fast one finds the chunk's
// distinct vectors and searches with the squared tables and the kernels.
// Both have the form of RefinedSearch (state.h).
void SearchSquaredPlain(ChunkBuffers& c, Distinct& d, squared::Tables& t, const Kernels* kernels);  // NearestSquared, vector by vector: the yardstick
void SearchSquaredFast(ChunkBuffers& c, Distinct& d, squared::Tables& t, const Kernels* kernels);   // the same results: distinct vectors only, by the kernels

// The incremental pass. cell[u] holds the codeword the plain loop picks for
// distinct vector u (distinct.h) of the chunk against the codebook as it was
// before the codewords k with moved[k] nonzero moved; afterwards, the one it
// picks for book as it is. A vector whose codeword stayed can only go to a
// moved one (every other is still no nearer, nor tied with a lower number),
// and only when it lies at least half as far from its codeword as the
// nearest moved one does, so only such vectors are measured, against those;
// a vector whose codeword moved is measured against all.
void SearchSquaredMoved(const ChunkBuffers& c, Distinct& d, squared::Tables& t, const Kernels* kernels, uint8_t* cell,
                        const uint8_t* moved);

// The jobs set up in the squared tables t (squared_tables.h), with the kept
// codewords of book made: found[] for their vectors among d's.
void SearchSquaredJobs(squared::Tables& t, const Distinct& d, const Kernels* kernels);

// Distinct vectors ids[0] to ids[to - 1] against count codewords alone,
// words[a] numbered numbers[a], by the kernels as one job: nearest[i] the
// number of ids[i]'s nearest (the lower number among equally near).
void SearchSquaredAmong(squared::Tables& t, const Distinct& d, const Kernels* kernels, const int8_t (*words)[DIM], const uint8_t* numbers, int count, const uint16_t* ids,
                        int to, uint8_t* nearest);

}  // namespace ombrisk
