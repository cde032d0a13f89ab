// The chunk's distinct vectors, and the codebook's distinct codewords. Equal
// vectors have the same nearest codeword and are drawn alike, so the refined
// training seeds from these, each weighted by how often it occurs, and its
// search measures only these.
#pragma once

#include <cstdint>

#include "classic.h"

extern uint32_t distinctWord[VECS];  // the distinct vectors of bufor, four bytes each, in order of first appearance
extern uint16_t distinctCount[VECS]; // how many vectors equal each
extern uint16_t distinctOf[VECS];    // the distinct vector equal to vector n
extern uint16_t distinctFirst[VECS]; // the first vector equal to each
extern int distinct;                 // how many there are

// Finds them for the vectors in bufor, unless bufor still holds the vectors
// they were found for.
void FindDistinct();

// sameAs[k]: the lowest-numbered codeword of bbufor equal to codeword k (k
// itself when no lower one is). A codeword with a lower equal is never the
// nearest, so the searches measure only the others.
void FindDistinctCodewords(uint8_t* sameAs);
