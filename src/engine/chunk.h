// The chunk's buffers: the samples the layout reads, the vectors both
// trainings quantize, the codebook and assignment they make, the sums they
// make it with and the indices of the record. A step that works on these
// and nothing else of the encoder takes them alone.
#pragma once

#include <cstdint>

#include "format/record.h"

namespace ombrisk {

constexpr int SUM_SETS = 4;  // sets of sums the training adds into (codewords.cpp)

struct ChunkBuffers {
    // Each a block of its own (NewEncoder says why).
    int8_t* samples;   // CHUNK samples in file order
    int8_t* vectors;   // the chunk as VECS vectors, vector n at 4n
    int8_t* book;      // the codebook, codeword k at 4k
    int16_t* counts;   // vectors assigned to each codeword this iteration
    int32_t* sums;     // per codeword and component, the sum of assigned vectors
    uint8_t* indices;  // the index of every vector, in vector order

    uint8_t nearest[VECS];  // the codeword of vector n found by the last search pass

    // The codeword sums, spread over sets (codewords.cpp).
    alignas(16) int32_t setSums[SUM_SETS][BOOK];
    int32_t setCounts[SUM_SETS][WORDS];
};

}  // namespace ombrisk
