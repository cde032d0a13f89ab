// The kernels built for NEON, which every aarch64 processor has.
#include <cstdint>
#include <cstring>

#include "engine/kernels/search_kernels.h"
#include "engine/set_bits.h"
#include "engine/state.h"

#if defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>

namespace ombrisk::neon {
#include "lanes_neon.h"
#include "target_kernels.h"
}  // namespace ombrisk::neon

namespace ombrisk {
extern const Kernels neonKernels = neon::KERNELS;
}

#endif
