// Sample generators for the search tests: random, extreme, tied and
// speech-like values, byte by byte.
#pragma once

#include <cmath>
#include <random>
#include <utility>
#include <vector>

using Gen = int (*)(std::mt19937&, int);  // value for byte i

inline int Uniform(std::mt19937& r, int) { return static_cast<int>(r() % 256) - 128; }
inline int Extremes(std::mt19937& r, int) { return r() % 2 ? 127 : -128; }
inline int ExtremesAndZero(std::mt19937& r, int) { int v[] = {-128, 0, 127}; return v[r() % 3]; }
inline int Narrow(std::mt19937& r, int) { return static_cast<int>(r() % 5) - 2; }       // ties everywhere
inline int Constant(std::mt19937&, int) { return 37; }
inline int Speechy(std::mt19937& r, int i) {                                             // smooth, loud and quiet
    double env = (i / 4096) % 2 ? 90 : 8;
    return static_cast<int>(env * std::sin(i * 0.013) + static_cast<int>(r() % 7) - 3);
}

inline std::vector<std::pair<const char*, Gen>> Gens() {
    return {{"uniform", Uniform}, {"extremes", Extremes}, {"extremes+0", ExtremesAndZero},
            {"narrow", Narrow},   {"constant", Constant}, {"speechy", Speechy}};
}
