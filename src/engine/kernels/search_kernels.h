// The searches' kernels, one set per instruction set, each built from the
// same algorithms over that set's lanes (search_lanes.h, squared_lanes.h,
// seed_lanes.h), and the set a new encoder uses.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/kernels/cpu.h"

namespace ombrisk {

struct Encoder;
namespace merging {
struct Tables;
}

struct Kernels {
    int lanes;  // vectors a batch of the city-block search
    // The city-block search, on the encoder's city tables: found[] for every
    // distinct vector with no guesses, or res[] for every slot of the groups.
    void (*every)(Encoder&);
    void (*batches)(Encoder&);
    // Every codeword for every vector of the chunk, into out: what the fast
    // search must beat.
    void (*exhaustive)(Encoder&, uint8_t* out);
    // The squared-error search, on the encoder's squared tables.
    void (*squared)(Encoder&);
    void (*squaredJobs)(Encoder&);  // the jobs of a pass over some vectors
    // The refined training's seeding, on the encoder's seeding tables: a new
    // seed measured against the vectors it can take, and how much a
    // candidate would lower the total over the leaves around its own.
    void (*seedMeasure)(Encoder&, const int8_t* word, int k);
    uint64_t (*seedFall)(Encoder&, const int8_t* word, int leaf);
    // The merging, on its tables: slot a's nearest, and every slot's.
    void (*mergeNearest)(merging::Tables&, int a);
    void (*mergeAll)(merging::Tables&);
};

// The levels this build has kernels for, whether or not this processor has
// them.
const std::vector<Level>& BuiltLevels();

// The kernels of a level, or nullptr for plain (or a level this build or
// processor lacks).
const Kernels* KernelsFor(Level level);

// Those of Simd(), chosen once per process: what every new encoder uses.
const Kernels* DefaultKernels();

}  // namespace ombrisk
