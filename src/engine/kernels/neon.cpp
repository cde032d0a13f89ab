// The kernels built for NEON, which every aarch64 processor has.
#include <cstdint>
#include <cstring>

#include "engine/codewords.h"
#include "engine/kernels/kernels.h"
#include "engine/set_bits.h"
#include "engine/state.h"
#include "engine/transforms.h"

#if defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>

namespace ombrisk::neon {
#include "lanes_neon.h"
constexpr Level LEVEL = Level::neon;
constexpr auto SumSets = SumSetsPlain;  // NEON is the baseline there
constexpr auto LowPassKernel = LowPassPlain;
#include "target_kernels.h"
}  // namespace ombrisk::neon

namespace ombrisk {
extern const Kernels neonKernels = neon::KERNELS;
}

#endif
