// The refined training's trials, after k-means has settled: a codeword that
// serves least is moved onto a vector that is served badly, and the
// codewords around both ends of the move train on their own vectors for two
// steps of k-means; the trial is kept only if the chunk's total squared
// error falls. k-means settles where no one codeword can move by little;
// a trial moves one far.
//
// A trial works on a few cells only (trial_tables.h): the codewords nearest
// to where the codeword moves to and to where it was, and the vectors that
// chose them. Their vectors go among those codewords only, and every other
// vector keeps its codeword, so each trial costs about the same whatever the
// chunk, and what it keeps is a true assignment whose error it knows. The
// assignment is made exact again after the trials.
#pragma once

namespace ombrisk {

struct RefinedWork;

// Up to count trials on the codebook and refined.cell, which must be the
// nearest codeword of every distinct vector; the first draw from the refined
// state's generator.
void RunTrials(const RefinedWork& on, int count);

}  // namespace ombrisk
