// The one table of what runs per instruction set: every routine built for
// more than the compiler's baseline (the searches, the codeword sums, the
// low-pass, the seeding and the merging), one table per set, each built from
// the same algorithms over that set's lanes (search_lanes.h, squared_lanes.h,
// seed_lanes.h, merge_lanes.h), and the table a new encoder uses. An encoder
// with no table (nullptr) runs the plain loops.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/kernels/cpu.h"

namespace ombrisk {

struct ChunkBuffers;
namespace city {
struct Tables;
}
namespace merging {
struct Tables;
}
namespace seeding {
struct Tables;
}
namespace squared {
struct Tables;
}

struct Kernels {
    Level level;  // the instruction set they are built for
    int lanes;    // vectors a batch of the city-block search
    // The city-block search, on the classic training's tables against the
    // codebook: found[] for every distinct vector with no guesses, or res[]
    // for every slot of the groups.
    void (*every)(city::Tables&, const int8_t* book);
    void (*batches)(city::Tables&, const int8_t* book);
    // Every codeword for every one of the chunk's vectors, into out: what
    // the fast search must beat (the tables only as scratch).
    void (*exhaustive)(city::Tables&, const int8_t* book, const int8_t* vectors, uint8_t* out);
    // The squared-error search, on the refined training's squared tables.
    void (*squared)(squared::Tables&);
    void (*squaredJobs)(squared::Tables&);  // the jobs of a pass over some vectors
    // The refined training's seeding, on its seeding tables: a new
    // seed measured against the vectors it can take, and how much a
    // candidate would lower the total over the leaves around its own.
    void (*seedMeasure)(seeding::Tables&, const int8_t* word, int k);
    uint64_t (*seedFall)(seeding::Tables&, const int8_t* word, int leaf);
    // The merging, on its tables: slot a's nearest, and every slot's.
    void (*mergeNearest)(merging::Tables&, int a);
    void (*mergeAll)(merging::Tables&);
    // The codeword sums into the chunk's sets (codewords.h), and the
    // low-pass (transforms.h).
    void (*sums)(ChunkBuffers&);
    void (*lowPass)(int8_t* samples, int8_t& previous);
};

// The levels this build has kernels for, whether or not this processor has
// them.
const std::vector<Level>& BuiltLevels();

// The kernels of a level, or nullptr for plain (or a level this build or
// processor lacks).
const Kernels* KernelsFor(Level level);

// Those of Simd() (cpu.h: the one answer to which level runs), chosen once
// per process: what every new encoder uses.
const Kernels* DefaultKernels();

}  // namespace ombrisk
