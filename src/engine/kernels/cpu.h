// What the processor offers, asked once. Kernels that need more than the
// compiler's baseline are built for their own target and chosen at run time
// by Simd(): on x86-64 AVX2, else SSE4.1 with SSSE3 and POPCNT (x86-64-v2),
// else the plain loops; on aarch64 NEON, always there.
//
// OMBRISK_SIMD=plain|sse|avx2 (x86-64) or plain|neon (aarch64) in the
// environment lowers the level, for tests and benchmarks: a level the
// processor lacks gives the best it has, and an unknown word changes nothing.
// The results never depend on it.
#pragma once

#include <cstdlib>
#include <cstring>

namespace ombrisk {

enum class Level { plain, sse, avx2, neon };

// The best level this processor has, before the environment lowers it.
inline Level BestLevel() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt"))
        return Level::avx2;
    if (__builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt"))
        return Level::sse;
    return Level::plain;
#elif defined(__aarch64__) && defined(__ARM_NEON)
    return Level::neon;
#else
    return Level::plain;
#endif
}

// The level asked for by name, or best when the name asks for none it can
// give: levels go plain < sse < avx2 on x86-64, plain < neon on aarch64.
inline Level Lowered(Level best, const char* name) {
    if (name == nullptr) return best;
    if (std::strcmp(name, "plain") == 0) return Level::plain;
    if (std::strcmp(name, "sse") == 0 && best == Level::avx2) return Level::sse;
    return best;
}

// The level that runs: the one answer, read by the kernel table's choice
// (kernels.h), and so by every routine built for more than the baseline.
inline Level Simd() {
    static const Level level = Lowered(BestLevel(), std::getenv("OMBRISK_SIMD"));
    return level;
}

// Whether this processor can run a level (tests try every one it can).
inline bool Has(Level level) {
    static const Level best = BestLevel();
    return level == Level::plain || level == best || (level == Level::sse && best == Level::avx2);
}

}  // namespace ombrisk

// Everything defined between these is built for target t (a list of
// instruction-set extensions such as "avx2,bmi"), whatever the compiler's
// baseline. Headers go before the region, so that nothing they define
// inline is built for the target by accident.
#define OMBRISK_PRAGMA(x) _Pragma(#x)
#if defined(__clang__)
#define OMBRISK_TARGET_BEGIN(t) OMBRISK_PRAGMA(clang attribute push(__attribute__((target(t))), apply_to = function))
#define OMBRISK_TARGET_END OMBRISK_PRAGMA(clang attribute pop)
#else
#define OMBRISK_TARGET_BEGIN(t) OMBRISK_PRAGMA(GCC push_options) OMBRISK_PRAGMA(GCC target(t))
#define OMBRISK_TARGET_END OMBRISK_PRAGMA(GCC pop_options)
#endif
