// The kernels built for NEON, which every aarch64 processor has.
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
#include "target_kernels.h"
}  // namespace neon

extern const Kernels neonKernels = neon::KERNELS;

#endif
