// The kernels built for AVX2 (with BMI and POPCNT, which every AVX2
// processor has), chosen at run time when the processor has it.
#include <cstdint>
#include <cstring>

#include "engine/codewords.h"
#include "engine/kernels/kernels.h"
#include "engine/set_bits.h"
#include "engine/state.h"
#include "engine/transforms.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

OMBRISK_TARGET_BEGIN("avx2,bmi,popcnt")

namespace ombrisk::avx2 {
#include "lanes_avx2.h"
constexpr Level LEVEL = Level::avx2;
#include "sums_sse41.h"
#include "sum_sets.h"
#include "low_pass_avx2.h"
constexpr auto LowPassKernel = LowPassAvx2;
#include "target_kernels.h"
}  // namespace ombrisk::avx2

namespace ombrisk {
extern const Kernels avx2Kernels = avx2::KERNELS;
}

OMBRISK_TARGET_END

#endif
