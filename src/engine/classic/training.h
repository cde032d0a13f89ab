// The classic training: a 256-word codebook trained on one chunk, then
// every vector replaced by its nearest codeword. Each step takes the chunk's
// buffers and what else it uses of the training's state and the kernels;
// EncodeChunk runs them through ClassicTraining, and so does the classic
// tool, which prints a line per iteration from the report.
#pragma once

#include <cstdint>

namespace ombrisk {

struct ChunkBuffers;
struct ClassicState;
struct Kernels;

constexpr int ITERATIONS = 4;  // passes per chunk, no convergence test

// The pseudo-random source that reseeds empty codewords. The packed files
// depend on its exact sequence, so it is the tool's own: state 1 in a new
// encoder, never reseeded, shared by every chunk of a file.
int Random(ClassicState& state);  // 0..32767

// Called after each iteration with its number (0 first) and the codewords it
// left empty and reseeded.
using IterationReport = void (*)(void* user, int iteration, int reseeded);

// The steps below in order.
void ClassicTraining(ChunkBuffers& c, ClassicState& s, const Kernels* kernels, IterationReport report = nullptr,
                     void* user = nullptr);
void InitVecs(ChunkBuffers& c, ClassicState& s);                               // seed the codebook from vectors 0, 32, 64, ...
void MatchVecs(ChunkBuffers& c, ClassicState& s, const Kernels* kernels);      // search, then add every vector into its nearest codeword's sums
int CalcNewVecs(ChunkBuffers& c, ClassicState& s);                             // codewords to their means, empty ones reseeded; returns the empties
void MoveToPack256(ChunkBuffers& c, ClassicState& s, const Kernels* kernels);  // the final search, then PlaceVectors

}  // namespace ombrisk
