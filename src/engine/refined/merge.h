// Pairwise nearest-neighbour merging: from the cells of many more seeds than
// codewords, merge the two cells whose merge adds the least squared error
// (their means held in 64ths; an exact tie to the lower slot), again and
// again until WORDS cells remain. Their rounded means are the
// codebook. It starts where k-means++ alone would stop, and places the
// codewords far better: a cell is never split by a seed drawn too close, and
// a sparse region keeps no more codewords than its error is worth.
#pragma once

#include <cstdint>

namespace ombrisk {

struct Distinct;
struct Kernels;
struct RefinedState;

// From r.seeds seeds (more than WORDS: with fewer there is nothing to merge,
// and a codeword would have no cell) and the seeding's owner of every laid
// vector: the codebook into book, and r.cell[u] = the codeword whose
// cell holds distinct vector u (not always its nearest).
void MergeSeeds(int8_t* book, const Distinct& d, RefinedState& r, const Kernels* kernels);

}  // namespace ombrisk
