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

OMBRISK_TARGET_BEGIN("avx2,bmi,popcnt")

namespace avx2 {
using namespace city;
#include "lanes_avx2.h"
#include "target_kernels.h"
}  // namespace avx2

extern const Kernels avx2Kernels = avx2::KERNELS;

OMBRISK_TARGET_END

#endif
