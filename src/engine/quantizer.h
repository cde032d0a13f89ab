// The classic training: a 256-word codebook trained on one chunk, then
// every vector replaced by its nearest codeword. Each step works on one
// encoder's buffers; the classic tool runs them one by one (and prints a
// line per iteration), EncodeChunk through ClassicTraining.
#pragma once

#include <cstdint>

namespace ombrisk {

struct Encoder;

// The pseudo-random source that reseeds empty codewords. The packed files
// depend on its exact sequence, so it is the tool's own: state 1 in a new
// encoder, never reseeded, shared by every chunk of a file.
int Random(Encoder& e);  // 0..32767

// MatchVecs's additions: every vector into vbufor and cbufor at codeword
// nearest[n].
void SumVectors(Encoder& e);

void ClassicTraining(Encoder& e);  // the steps below in order: the chunk's codebook, the chunk quantized
void InitVecs(Encoder& e);         // seed the codebook from vectors 0, 32, 64, ...
void ClearBuffers(Encoder& e);     // zero the sums and counts of an iteration
void MatchVecs(Encoder& e);        // search, then add every vector into its nearest codeword's sums
int CalcNewVecs(Encoder& e);       // codewords to their means, empty ones reseeded; returns the empties
void MoveToPack256(Encoder& e);    // the final search, then PlaceVectors
void PlaceVectors(Encoder& e);     // nearest[] into packed, every vector replaced by its codeword
void Unpack(Encoder& e);           // every vector of bufor = codeword packed[n]: how a record decodes

}  // namespace ombrisk
