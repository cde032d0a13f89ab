// The kernels built for SSE4.1 with SSSE3 and POPCNT (x86-64-v2), chosen at
// run time when the processor has them but not AVX2.
#include <cstdint>
#include <cstring>

#include "search_kernels.h"
#include "search_tables.h"
#include "seed_tables.h"
#include "set_bits.h"
#include "squared_tables.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

OMBRISK_TARGET_BEGIN("sse4.1,ssse3,popcnt")

namespace sse {
using namespace city;
#include "lanes_sse.h"
#include "target_kernels.h"
}  // namespace sse

extern const Kernels sseKernels = sse::KERNELS;

OMBRISK_TARGET_END

#endif
