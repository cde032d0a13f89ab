// The vector quantizer: a 256-word codebook trained on one chunk, then every
// vector replaced by its nearest codeword.
#pragma once

#include <cstdint>

#include "classic.h"
#include "search.h"

// The pseudo-random source that reseeds empty codewords. The packed files
// depend on its exact sequence, so it is the tool's own: state 1 when the
// process starts, never reseeded, shared by every chunk of a run.
extern uint32_t seed;
int Random();  // 0..32767

// MatchVecs's additions: every vector into vbufor and cbufor at codeword
// nearest[n].
void SumVectors();

// 1: PackBuffer prints its line per iteration, as ombrisk does; 0: silent.
extern int progress;

void PackBuffer();     // design the chunk's codebook and quantize the chunk
void InitVecs();       // seed the codebook from vectors 0, 32, 64, ...
void ClearBuffers();   // zero the sums and counts of an iteration
void MatchVecs();      // search, then add every vector into its nearest codeword's sums
int CalcNewVecs();     // codewords to their means, empty ones reseeded; returns the empties
void MoveToPack256();  // the final search, then PlaceVectors
void PlaceVectors();   // nearest[] into packed, every vector replaced by its codeword
void Unpack();         // every vector of bufor = codeword packed[n]: how a record decodes
