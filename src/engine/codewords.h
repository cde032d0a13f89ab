// What both trainings do with a codebook and an assignment: every vector
// added into the sums of its codeword, and the chunk replaced by its
// codewords.
#pragma once

#include <cstdint>

namespace ombrisk {

struct ChunkBuffers;
struct Kernels;

void ClearSums(ChunkBuffers& c);  // zero the sums and counts of a pass
// Every vector into the sums and counts of codeword nearest[n], by the
// kernels (nullptr: SumSetsPlain).
void SumVectors(ChunkBuffers& c, const Kernels* kernels);
// SumVectors's additions into the chunk's sets of sums, vector n into set
// n % SUM_SETS, with the baseline's vector instructions: what the kernels'
// sums are held to.
void SumSetsPlain(ChunkBuffers& c);
void PlaceVectors(ChunkBuffers& c);  // nearest[] into indices, every vector replaced by its codeword
void Unpack(ChunkBuffers& c);        // every vector = codeword indices[n]: how a record decodes

}  // namespace ombrisk
