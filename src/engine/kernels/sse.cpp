// The kernels built for SSE4.1 with SSSE3 and POPCNT (x86-64-v2), chosen at
// run time when the processor has them but not AVX2.
#include <cstdint>
#include <cstring>

#include "engine/codewords.h"
#include "engine/kernels/kernels.h"
#include "engine/set_bits.h"
#include "engine/state.h"
#include "engine/transforms.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

OMBRISK_TARGET_BEGIN("sse4.1,ssse3,popcnt")

namespace ombrisk::sse {
#include "lanes_sse.h"
constexpr Level LEVEL = Level::sse;
#include "sums_sse41.h"
#include "sum_sets.h"
constexpr auto LowPassKernel = LowPassPlain;  // AVX2 or nothing
#include "target_kernels.h"
}  // namespace ombrisk::sse

namespace ombrisk {
extern const Kernels sseKernels = sse::KERNELS;
}

OMBRISK_TARGET_END

#endif
