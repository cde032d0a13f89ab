// What the refined training's later steps keep per distinct vector
// (distinct.h) and per codeword: each vector's codeword, and for the trials
// (trials.h) its squared distance from it, the vectors of every cell in
// order, each cell's error and weight, and each codeword's squared distance
// from the nearest other.
#pragma once

#include <cstdint>

#include "engine/refined/word_distances.h"
#include "format/record.h"

namespace ombrisk::trials {

constexpr uint16_t NONE = 0xFFFF;
constexpr int NEAR = 4;                // codewords around each end of a trial's move
constexpr int AROUND = 2 * NEAR;       // at most, the codewords a trial works on
constexpr int LEAST = 8;               // a trial moves one of the codewords of least use
constexpr int STEPS = 2;               // steps of k-means a trial runs after its move

struct Tables {
    int32_t dist[VECS];   // its squared distance from it
    uint16_t head[WORDS];    // the vectors of cell k: head[k], then next[] of each, to NONE
    uint16_t next[VECS];
    uint64_t error[WORDS];   // each cell's squared error, every vector as often as it occurs
    uint32_t weight[WORDS];  // and how many vectors it has
    alignas(16) BookColumns at;  // the codebook, component-major
    int32_t apart[WORDS];    // each codeword's squared distance from the nearest other

    // One trial: the codewords it works on (increasing), their words, the
    // vectors of their cells and where each goes.
    uint8_t around[AROUND];
    int aroundCount;
    int8_t words[AROUND][DIM];
    uint16_t ids[VECS];
    uint8_t goes[VECS];
    int idCount;
};

}  // namespace ombrisk::trials
