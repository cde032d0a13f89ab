// The searches' kernels, one set per instruction set, each built from the
// same algorithms over that set's lanes (search_lanes.h, squared_lanes.h,
// seed_lanes.h), and the set in use.
#pragma once

#include <cstdint>
#include <vector>

#include "cpu.h"

struct Kernels {
    int lanes;  // vectors a batch of the city-block search
    // The city-block search, on the tables of search_tables.h: found[] for
    // every distinct vector with no guesses, or res[] for every slot of the
    // groups.
    void (*every)();
    void (*batches)();
    // Every codeword for every vector of bufor, into out: what the fast
    // search must beat.
    void (*exhaustive)(uint8_t* out);
    // The squared-error search, on the tables of squared_tables.h.
    void (*squared)();
    // The refined training's seeding, on the tables of seed_tables.h: a new
    // seed measured against every vector, and how much a candidate would
    // lower the total.
    void (*seedMeasure)(const int8_t* word, int k);
    uint64_t (*seedFall)(const int8_t* word);
};

// The levels this build has kernels for, whether or not this processor has
// them.
const std::vector<Level>& BuiltLevels();

// The kernels of a level, or nullptr for plain (or a level this build or
// processor lacks).
const Kernels* KernelsFor(Level level);

// In use by both searches: those of Simd() when the tool starts.
extern const Kernels* kernels;

// Every search on that level's kernels from now on (tests and benchmarks).
void UseLevel(Level level);
