// The searches' kernels built for NEON, which every aarch64 processor has.
#include <cstdint>
#include <cstring>

#include "search_kernels.h"
#include "search_tables.h"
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

void SquaredPass() { SearchGroups<SquaredKernels<Lanes>>(); }
}  // namespace neon

extern const Kernels neonKernels = {neon::Lanes::W, neon::Every<neon::Lanes>, neon::Batches<neon::Lanes>,
                                    neon::Exhaustive<neon::Lanes>, neon::SquaredPass};

#endif
