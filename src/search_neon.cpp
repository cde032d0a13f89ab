// The searches' and the seeding's kernels built for NEON, which every aarch64 processor has.
#include <cstdint>
#include <cstring>

#include "search_kernels.h"
#include "search_tables.h"
#include "seed_tables.h"
#include "set_bits.h"
#include "squared_tables.h"

#if defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>

namespace neon {
using namespace city;
#include "lanes_neon.h"
#include "search_lanes.h"
#include "squared_groups.h"
#include "squared_lanes.h"
#include "seed_lanes.h"

// Wraps the group search, instantiated with this target's squared-error kernels, in a plain
// function without arguments, whose address the table below can hold.
void SquaredPass() { SearchGroups<SquaredKernels<Lanes>>(); }
}  // namespace neon

// A const at namespace scope is local to its file by default; extern lets other files link to this
// table. Designated initializers must keep the order in which Kernels declares its members.
extern const Kernels neonKernels = {
    .lanes = neon::Lanes::W,
    .every = neon::Every<neon::Lanes>,
    .batches = neon::Batches<neon::Lanes>,
    .exhaustive = neon::Exhaustive<neon::Lanes>,
    .squared = neon::SquaredPass,
    .seedMeasure = neon::SeedKernels<neon::Lanes>::Measure,
    .seedFall = neon::SeedKernels<neon::Lanes>::Fall,
};

#endif
