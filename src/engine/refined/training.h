// The refined training: a codebook for the same records that sounds better
// than the classic one. Per chunk:
//  1. k-means++ seeding: each seed a distinct vector drawn with a probability
//     in proportion to its squared distance from the nearest seed so far
//     (above effort 1 the best of several such draws: the one that lowers
//     the error of the vectors around it most), so the seeds cover the
//     chunk instead of crowding where it is dense; the vectors sit in leaves
//     of boxes (seed_tables.h), so a seed measures only the vectors it can
//     take;
//  2. above effort 1, more seeds than codewords, their cells merged two at a
//     time, always the pair whose merge adds the least error, down to the
//     codebook (merge.h), and every vector to its nearest codeword;
//  3. steps of k-means: every codeword to the rounded mean of its vectors (a
//     codeword no vector chose moved onto the worst-served vector of the cell
//     with the largest total error), then every vector to its nearest
//     codeword by squared error, measuring only the codewords that moved;
//  4. at effort 3, trials (trials.h) and a few steps more;
//  5. the assignment, exact, and every codeword moved once more to the
//     rounded mean of the vectors it codes, the indices kept: the error can
//     only fall; both written out.
// It decides with integers only (the merging screens in floats, but only
// passes by what the integers would refuse) and draws from a generator of
// its own, seeded afresh for every chunk from the chunk's number, so the same
// input and options give the same bytes on every machine and by every search
// path.
#pragma once

#include <cstdint>

namespace ombrisk {

struct ChunkBuffers;
struct Distinct;
struct Kernels;
struct RefinedState;

// What a step of the refined training works on: the chunk's buffers, its
// distinct vectors, the refined state and the kernels (nullptr: the plain
// loops). It only names them; the steps write through it.
struct RefinedWork {
    ChunkBuffers& chunk;
    Distinct& distinct;
    RefinedState& refined;
    const Kernels* kernels;
};

// How hard the training works is the effort, 1, 2 or 3; its search is
// refined.search: SearchSquaredFast, or the plain loop to hold it to.

// The generator: SplitMix64, seeded per chunk.
void SeedChunk(RefinedState& state, uint64_t chunk);
uint64_t Draw(RefinedState& state);

void RefineBuffer(const RefinedWork& on, int effort);  // design the chunk's codebook and quantize the chunk
void SeedCodebook(const RefinedWork& on, int effort);  // book by k-means++ (and merging), and refined.cell[u] = each distinct vector's nearest codeword
// The k-means++ seeding alone: count seeds (fewer when every distinct
// vector is one), each the best of candidates draws, into refined.seeding (words,
// and owner[] of every laid vector: its nearest seed).
void DrawSeeds(const RefinedWork& on, int count, int candidates);
void UpdateCodewords(const RefinedWork& on);  // the rounded means; empty codewords split the costliest cells

// floor((2s + n) / 2n): the mean s / n rounded to nearest, halves upward.
int RoundedMean(int32_t s, int32_t n);

}  // namespace ombrisk
