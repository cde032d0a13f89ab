// The nearest-codeword search of the classic training: for every vector of
// the chunk, the codeword of the codebook nearest to it by city-block distance. A pass
// leaves nearest[n] for every vector, the guess the fast search starts the
// next pass from (no result ever depends on the guess), and guessed says
// whether nearest[] guesses well for the codebook: the training clears it
// when it seeds a codebook and sets it once a pass has searched it. Without
// guesses the fast search takes another way, which is faster there.
#pragma once

#include <cstdint>

namespace ombrisk {

struct ChunkBuffers;
struct ClassicState;
struct Kernels;

// The nearest codeword of book to the four bytes at vec: city-block distance
// on the signed values, the lowest number winning among equally near codewords.
int Nearest(const int8_t* book, const int8_t* vec);

// One search pass: nearest[n] for every vector of the chunk against the
// codebook, each a ClassicSearch (state.h). Without kernels (nullptr) the
// fast and the exhaustive search run the plain loop.
void SearchPlain(ChunkBuffers& c, ClassicState& s, const Kernels* kernels);       // Nearest, vector by vector: the yardstick
void SearchFast(ChunkBuffers& c, ClassicState& s, const Kernels* kernels);        // the same results, by the kernels
void SearchExhaustive(ChunkBuffers& c, ClassicState& s, const Kernels* kernels);  // every codeword for every vector in SIMD: what the fast search must beat
void Search(ChunkBuffers& c, ClassicState& s, const Kernels* kernels);            // the pass training and final quantization run (s.search)

}  // namespace ombrisk
