// What the refined training keeps in an encoder: its generator, seeded afresh
// for every chunk, the assignment of the chunk's distinct vectors to
// codewords, the search it runs, and the tables of its seeding, merging,
// trials and search.
#pragma once

#include <cstdint>

#include "engine/refined/merge_tables.h"
#include "engine/refined/seed_tables.h"
#include "engine/refined/squared_tables.h"
#include "engine/refined/trial_tables.h"
#include "format/record.h"

namespace ombrisk {

struct ChunkBuffers;
struct Distinct;
struct Kernels;

// A pass of the refined training's search: nearest[] for every vector of
// the chunk (search.h).
using RefinedSearch = void (*)(ChunkBuffers&, Distinct&, squared::Tables&, const Kernels*);

struct RefinedState {
    uint64_t generator;         // SplitMix64's state
    int seeds;                  // seeds drawn so far
    uint8_t cell[VECS];         // the codeword of each distinct vector
    RefinedSearch search;       // SearchSquaredFast, or the plain loop to hold it to
    // Per cell the total error and the worst-served vector, for the empty codewords.
    uint64_t cost[WORDS];
    int32_t worst[WORDS];
    int worstAt[WORDS];

    squared::Tables squared;
    seeding::Tables seeding;
    merging::Tables merging;
    trials::Tables trials;
};

}  // namespace ombrisk
