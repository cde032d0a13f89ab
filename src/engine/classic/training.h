// The classic training: a 256-word codebook trained on one chunk, then
// every vector replaced by its nearest codeword. Each step works on one
// encoder's buffers; EncodeChunk runs them through ClassicTraining, and so
// does the classic tool, which prints a line per iteration from the report.
#pragma once

#include <cstdint>

namespace ombrisk {

struct Encoder;
struct ClassicState;

// The pseudo-random source that reseeds empty codewords. The packed files
// depend on its exact sequence, so it is the tool's own: state 1 in a new
// encoder, never reseeded, shared by every chunk of a file.
int Random(ClassicState& state);  // 0..32767

// Called after each iteration with its number (0 first) and the codewords it
// left empty and reseeded.
using IterationReport = void (*)(void* user, int iteration, int reseeded);

void ClassicTraining(Encoder& e, IterationReport report = nullptr, void* user = nullptr);  // the steps below in order
void InitVecs(Encoder& e);       // seed the codebook from vectors 0, 32, 64, ...
void MatchVecs(Encoder& e);      // search, then add every vector into its nearest codeword's sums
int CalcNewVecs(Encoder& e);     // codewords to their means, empty ones reseeded; returns the empties
void MoveToPack256(Encoder& e);  // the final search, then PlaceVectors

}  // namespace ombrisk
