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

struct Encoder;

// The nearest codeword of book to the four bytes at vec: city-block distance
// on the signed values, the lowest number winning among equally near codewords.
int Nearest(const int8_t* book, const int8_t* vec);

// One search pass: nearest[n] for every vector of the chunk against the codebook.
void SearchPlain(Encoder& e);       // Nearest, vector by vector: the yardstick
void SearchFast(Encoder& e);        // the same results, by the encoder's kernels
void SearchExhaustive(Encoder& e);  // every codeword for every vector in SIMD: what the fast search must beat
void Search(Encoder& e);            // the pass training and final quantization run (e.classic.search)

}  // namespace ombrisk
