// What both trainings do with a codebook and an assignment: every vector
// added into the sums of its codeword, and the chunk replaced by its
// codewords.
#pragma once

#include <cstdint>

namespace ombrisk {

struct Encoder;

void ClearSums(Encoder& e);     // zero the sums and counts of a pass
void SumVectors(Encoder& e);    // every vector into the sums and counts of codeword nearest[n]
// SumVectors's additions into the encoder's sets of sums, vector n into set
// n % SUM_SETS, with the baseline's vector instructions: what the kernels'
// sums are held to.
void SumSetsPlain(Encoder& e);
void PlaceVectors(Encoder& e);  // nearest[] into indices, every vector replaced by its codeword
void Unpack(Encoder& e);        // every vector = codeword indices[n]: how a record decodes

}  // namespace ombrisk
