// The vector quantizer: a 256-word codebook trained on one chunk, then every
// vector replaced by its nearest codeword.
#pragma once

#include <cstdint>

#include "ombrisk.h"

// The pseudo-random source that reseeds empty codewords. The packed files
// depend on its exact sequence, so it is the tool's own: state 1 when the
// process starts, never reseeded, shared by every chunk of a run.
extern uint32_t seed;
int Random();  // 0..32767

// The nearest codeword to the four bytes at vec: city-block distance on the
// signed values, the lowest number winning among equally near codewords.
int Nearest(const int8_t* vec);

// nearest[n]: the codeword of vector n found by the last search pass, and the
// guess the fast search starts the next pass from. No result ever depends on
// the guess.
extern uint8_t nearest[];

// Search passes made over the current chunk: InitVecs sets 0, and MatchVecs
// and MoveToPack256 add 1 after each search. The first pass has no guess to
// start from, and the fast search takes another way there.
extern int passes;

// One search pass: nearest[n] for every vector of bufor against bbufor.
void SearchPlain();       // Nearest, vector by vector: the yardstick
void SearchFast();        // the same results, by the fastest kernel this processor has
void SearchExhaustive();  // every codeword for every vector in SIMD: what the fast search must beat
extern void (*Search)();  // the pass training and final quantization run

// MatchVecs's additions: vector n into set n % SETS of sums and counts at
// codeword nearest[n], then every set added into vbufor and cbufor.
constexpr int SETS = 4;
extern int32_t setSums[SETS][BOOK];
extern int32_t setCounts[SETS][WORDS];
void SumPlain();   // plain C++
void SumFast();    // the same sums, by the fastest kernel this processor has
void MergeSums();  // the sets into vbufor and cbufor

// 1: PackBuffer prints its line per iteration, as ombrisk does; 0: silent.
extern int progress;

void PackBuffer();     // design the chunk's codebook and quantize the chunk
void InitVecs();       // seed the codebook from vectors 0, 32, 64, ...
void ClearBuffers();   // zero the sums and counts of an iteration
void MatchVecs();      // add every vector into its nearest codeword's sums
int CalcNewVecs();     // codewords to their means, empty ones reseeded; returns the empties
void MoveToPack256();  // the final search, then PlaceVectors
void PlaceVectors();   // nearest[] into packed, every vector replaced by its codeword
void Unpack();         // every vector of bufor = codeword packed[n]: how a record decodes
