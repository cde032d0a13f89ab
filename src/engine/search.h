// The nearest-codeword search of the classic training: for every vector of
// bufor, the codeword of bbufor nearest to it by city-block distance.
#pragma once

#include <cstdint>

// The nearest codeword to the four bytes at vec: city-block distance on the
// signed values, the lowest number winning among equally near codewords.
int Nearest(const int8_t* vec);

// nearest[n]: the codeword of vector n found by the last search pass, and the
// guess the fast search starts the next pass from. No result ever depends on
// the guess.
extern uint8_t nearest[];

// Whether nearest[] guesses well for the codebook: the training clears it
// when it seeds a codebook and sets it once a pass has searched it. Without
// guesses the fast search takes another way, which is faster there.
extern bool guessed;

// One search pass: nearest[n] for every vector of bufor against bbufor.
void SearchPlain();       // Nearest, vector by vector: the yardstick
void SearchFast();        // the same results, by the kernels in use (search_kernels.h)
void SearchExhaustive();  // every codeword for every vector in SIMD: what the fast search must beat
extern void (*Search)();  // the pass training and final quantization run
