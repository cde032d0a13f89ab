#include "engine/transforms.h"

#include <cstring>

#include "engine/kernels/kernels.h"
#include "format/record.h"

namespace ombrisk {

// The interleaved layout pairs samples a quarter of a chunk apart, so a
// vector spans the whole chunk and its components are far less alike than
// four neighbouring samples.
constexpr int QUARTER = CHUNK / DIM;

void Encode(bool interleaved, const int8_t* samples, int8_t* vectors) {
    const int8_t* __restrict in = samples;
    int8_t* __restrict out = vectors;
    if (interleaved) {
        for (int n = 0; n < VECS; n++)
            for (int c = 0; c < DIM; c++) out[DIM * n + c] = in[n + QUARTER * c];
    } else {
        std::memcpy(out, in, CHUNK);
    }
}

void Uncode(bool interleaved, const int8_t* vectors, int8_t* samples) {
    const int8_t* __restrict in = vectors;
    int8_t* __restrict out = samples;
    if (interleaved) {
        for (int n = 0; n < VECS; n++)
            for (int c = 0; c < DIM; c++) out[n + QUARTER * c] = in[DIM * n + c];
    } else {
        std::memcpy(out, in, CHUNK);
    }
}

void LowPassPlain(int8_t* samples, int8_t& previous) {
    // y = x - floor((x - y') / 4) is ceil((3x + y') / 4), that is
    // (3x + 3 + y') >> 2 with an arithmetic shift: one addition and one shift
    // from one sample to the next. The rounding is part of the output (a
    // constant approached from above settles one above it).
    int8_t* __restrict x = samples;
    int y = previous;
    previous = x[CHUNK - 1];  // raw, taken before the loop filters it
    for (int i = 0; i < CHUNK; i++) {
        y = (3 * x[i] + 3 + y) >> 2;
        x[i] = static_cast<int8_t>(y);  // lies between x and the previous y: no wrap
    }
}

void LowPass(const Kernels* kernels, int8_t* samples, int8_t& previous) {
    kernels != nullptr ? kernels->lowPass(samples, previous) : LowPassPlain(samples, previous);
}

Level LowPassLevel() {
    const Kernels* kernels = DefaultKernels();
    return kernels != nullptr && kernels->lowPass != LowPassPlain ? kernels->level : Level::plain;
}

}  // namespace ombrisk
