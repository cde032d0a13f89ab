// Pairwise nearest-neighbour merging: from the cells of many more seeds than
// codewords, merge the two cells whose merge adds the least squared error,
// again and again until WORDS cells remain. Their rounded means are the
// codebook. It starts where k-means++ alone would stop, and places the
// codewords far better: a cell is never split by a seed drawn too close, and
// a sparse region keeps no more codewords than its error is worth.
#pragma once

namespace ombrisk {

struct Encoder;

// From e.seeds seeds (more than WORDS) and the seeding's owner of every laid
// vector: the codebook into bbufor, and trials.cell[u] = the codeword whose
// cell holds distinct vector u (not always its nearest).
void MergeSeeds(Encoder& e);

}  // namespace ombrisk
