// What is done to a chunk's samples before and after quantization: pure
// functions of the buffers they are given.
#pragma once

#include <cstdint>

#include "engine/kernels/cpu.h"

namespace ombrisk {
struct Kernels;
}

namespace ombrisk {

// CHUNK samples in file order -> VECS vectors: vector n takes sample n of
// each quarter of the chunk when interleaved, samples 4n..4n+3 otherwise.
void Encode(bool interleaved, const int8_t* samples, int8_t* vectors);

// The exact inverse of Encode for the same layout.
void Uncode(bool interleaved, const int8_t* vectors, int8_t* samples);

// One-pole low-pass over CHUNK samples in place, y = x - floor((x - previous
// y) / 4); the first sample is filtered against previous, which is then set
// to the chunk's last raw sample, for the next chunk.
void LowPass(const Kernels* kernels, int8_t* samples, int8_t& previous);  // by the kernels (nullptr: plain)
void LowPassPlain(int8_t* samples, int8_t& previous);                     // sample by sample: the yardstick

// The level whose loop LowPass runs with the kernels a new encoder takes:
// avx2 when they are AVX2's (the processor's best, unless OMBRISK_SIMD lowers
// it), else plain.
Level LowPassLevel();

}  // namespace ombrisk
