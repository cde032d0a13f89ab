// What the processor offers, asked once. Kernels that need more than plain
// x86-64 are built with target attributes and chosen at run time by this.
// OMBRISK_SIMD=plain in the environment keeps to the plain loops, for tests
// and benchmarks; the results never depend on it.
#pragma once

#include <cstdlib>
#include <cstring>

inline bool SimdAllowed() {
    static const bool allowed = [] {
        const char* level = std::getenv("OMBRISK_SIMD");
        return level == nullptr || std::strcmp(level, "plain") != 0;
    }();
    return allowed;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

// AVX2, with the BMI and POPCNT instructions every AVX2 processor also has.
inline bool HasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return SimdAllowed() && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
               __builtin_cpu_supports("popcnt");
    }();
    return has;
}

#endif
