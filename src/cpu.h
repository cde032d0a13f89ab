// What the processor offers, asked once. Kernels that need more than plain
// x86-64 are built with target attributes and chosen at run time by this.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

// AVX2, with the BMI and POPCNT instructions every AVX2 processor also has.
inline bool HasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt");
    }();
    return has;
}

#endif
