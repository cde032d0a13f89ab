// The kernels built for AVX2 (with BMI and POPCNT, which every AVX2
// processor has), chosen at run time when the processor has it.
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
#pragma clang attribute push(__attribute__((target("avx2,bmi,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,popcnt")
#endif

namespace avx2 {
using namespace city;
#include "lanes_avx2.h"
#include "target_kernels.h"
}  // namespace avx2

extern const Kernels avx2Kernels = avx2::KERNELS;

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
