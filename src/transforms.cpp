#include "transforms.h"

#include <cstring>

#include "ombrisk.h"

// The interleaved layout pairs samples a quarter of a chunk apart, so a
// vector spans the whole chunk and its components are far less alike than
// four neighbouring samples.
constexpr int QUARTER = CHUNK / DIM;

void Encode() {
    if (enc == 1) {
        for (int n = 0; n < VECS; n++)
            for (int c = 0; c < DIM; c++) bufor[DIM * n + c] = lbufor[n + QUARTER * c];
    } else {
        std::memcpy(bufor, lbufor, CHUNK);
    }
}

void Uncode() {
    if (enc == 1) {
        for (int n = 0; n < VECS; n++)
            for (int c = 0; c < DIM; c++) lbufor[n + QUARTER * c] = bufor[DIM * n + c];
    } else {
        std::memcpy(lbufor, bufor, CHUNK);
    }
}

void LowPass() {
    // Arithmetic shift: the rounding toward minus infinity is part of the
    // output (a constant approached from above settles one above it).
    int y = lbufor[0] - ((lbufor[0] - prevfil) >> 2);
    prevfil = lbufor[CHUNK - 1];  // raw, taken before the loop filters it
    lbufor[0] = static_cast<int8_t>(y);
    for (int i = 1; i < CHUNK; i++) {
        y = lbufor[i] - ((lbufor[i] - y) >> 2);
        lbufor[i] = static_cast<int8_t>(y);  // lies between x and previous y: no wrap
    }
}
