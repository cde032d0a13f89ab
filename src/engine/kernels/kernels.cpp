/*
 * Hands out kernel tables by level, checking the processor before the build, and settles the
 * default on first use.
 */
#include "engine/kernels/kernels.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define OMBRISK_X86_KERNELS 1
#elif defined(__aarch64__) && defined(__ARM_NEON)
#define OMBRISK_NEON_KERNELS 1
#endif

namespace ombrisk {

#ifdef OMBRISK_X86_KERNELS
extern const Kernels avx2Kernels;  // avx2.cpp
extern const Kernels sseKernels;   // sse.cpp
#endif
#ifdef OMBRISK_NEON_KERNELS
extern const Kernels neonKernels;  // neon.cpp
#endif

const std::vector<Level>& BuiltLevels() {
    // Plain has no table and is not listed, so on other targets the list is empty.
    static const std::vector<Level> levels = {
#ifdef OMBRISK_X86_KERNELS
        Level::sse, Level::avx2,
#endif
#ifdef OMBRISK_NEON_KERNELS
        Level::neon,
#endif
    };
    return levels;
}

const Kernels* KernelsFor(Level level) {
    // Comes first because a table's code could hit illegal instructions on a processor lacking
    // them; plain passes and falls through to nullptr.
    if (!Has(level)) return nullptr;
#ifdef OMBRISK_X86_KERNELS
    if (level == Level::avx2) return &avx2Kernels;
    if (level == Level::sse) return &sseKernels;
#endif
#ifdef OMBRISK_NEON_KERNELS
    if (level == Level::neon) return &neonKernels;
#endif
    return nullptr;
}

const Kernels* DefaultKernels() {
    // Initialized once even if threads race here.
    static const Kernels* const chosen = KernelsFor(Simd());
    return chosen;
}

}  // namespace ombrisk
