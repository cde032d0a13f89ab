// The searches' and the seeding's kernels built for AVX2 (with BMI and POPCNT, which every
// AVX2 processor has), chosen at run time.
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
#include "search_lanes.h"
#include "squared_groups.h"
#include "squared_lanes.h"
#include "seed_lanes.h"

void SquaredPass() { SearchGroups<SquaredKernels<Lanes>>(); }
}  // namespace avx2

extern const Kernels avx2Kernels = {
    .lanes = avx2::Lanes::W,
    .every = avx2::Every<avx2::Lanes>,
    .batches = avx2::Batches<avx2::Lanes>,
    .exhaustive = avx2::Exhaustive<avx2::Lanes>,
    .squared = avx2::SquaredPass,
    .seedMeasure = avx2::SeedKernels<avx2::Lanes>::Measure,
    .seedFall = avx2::SeedKernels<avx2::Lanes>::Fall,
};

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
