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

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("sse4.1,ssse3,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("sse4.1,ssse3,popcnt")
#endif

namespace sse {
using namespace city;
#include "lanes_sse.h"
#include "target_kernels.h"
}  // namespace sse

extern const Kernels sseKernels = sse::KERNELS;

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
