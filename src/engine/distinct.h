// The chunk's distinct vectors, and the codebook's distinct codewords. Equal
// vectors have the same nearest codeword and are drawn alike, so the refined
// training seeds from these, each weighted by how often it occurs, and its
// search measures only these.
#pragma once

#include <cstdint>

#include "format/record.h"

namespace ombrisk {


struct Distinct {
    uint32_t distinctWord[VECS];  // the distinct vectors of the chunk, four bytes each, in order of first appearance
    uint16_t distinctCount[VECS]; // how many vectors equal each
    uint16_t distinctOf[VECS];    // the distinct vector equal to vector n
    uint16_t distinctFirst[VECS]; // the first vector equal to each
    int distinct;                 // how many there are

    int8_t seen[CHUNK];           // the vectors the tables were made from
    bool seenValid;
    int16_t slot[1 << 14];             // the hash table they are found with on most chunks
    uint64_t key[VECS], spare[VECS];  // the sort's two arrays, word above position, on the others
};

// Distinct vector u's four components.
inline const int8_t* DistinctVector(const Distinct& d, int u) { return reinterpret_cast<const int8_t*>(&d.distinctWord[u]); }

// Finds them for the chunk's vectors (CHUNK bytes), unless the tables were
// last found for the same vectors.
void FindDistinct(Distinct& d, const int8_t* vectors);

// sameAs[k]: the lowest-numbered codeword of book equal to codeword k (k
// itself when no lower one is). A codeword with a lower equal is never the
// nearest, so the searches measure only the others.
void FindDistinctCodewords(const int8_t* book, uint8_t* sameAs);

}  // namespace ombrisk
