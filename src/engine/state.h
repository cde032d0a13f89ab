// Everything one file's packing reads and writes, in one place: the chunk
// buffers, the kernels, the distinct vectors and the sums both trainings
// share, each training's own state (classic/state.h, refined/state.h) and
// the filter's. Only the engine's own files, the classic tool and the tests
// look inside.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/classic/state.h"
#include "engine/distinct.h"
#include "engine/encoder.h"
#include "engine/refined/state.h"
#include "format/record.h"

namespace ombrisk {

struct Kernels;

constexpr int ITERATIONS = 4;  // the classic training's passes per chunk, no convergence test
constexpr int SUM_SETS = 4;    // sets of sums the training adds into (codewords.cpp)

using Allocate = void* (*)(std::size_t);
using Release = void (*)(void*);

struct Encoder {
    Settings settings;

    // The chunk buffers, each a block of its own (NewEncoder says why).
    int8_t* samples;   // CHUNK samples in file order
    int8_t* vectors;   // the chunk as VECS vectors, vector n at 4n
    int8_t* book;      // the codebook, codeword k at 4k
    int16_t* counts;   // vectors assigned to each codeword this iteration
    int32_t* sums;     // per codeword and component, the sum of assigned vectors
    uint8_t* indices;  // the index of every vector, in vector order
    void* blocks[7];   // what the allocator gave: the buffers' blocks and this
    Release release;

    // What carries from chunk to chunk, but for the classic generator.
    int8_t lastRaw;    // the low-pass state: the previous chunk's last raw sample
    uint64_t chunks;   // chunks encoded so far: the refined training's seed

    // The kernels in use (nullptr: the plain loops), and what a search pass
    // leaves for the next.
    const Kernels* kernels;
    uint8_t nearest[VECS];  // the codeword of vector n found by the last pass

    // The codeword sums, spread over sets (codewords.cpp).
    alignas(16) int32_t setSums[SUM_SETS][BOOK];
    int32_t setCounts[SUM_SETS][WORDS];

    Distinct distinct;  // the chunk's distinct vectors, which both trainings measure

    // Each training's own state.
    ClassicState classic;
    RefinedState refined;
};

// An encoder whose every block comes from allocate (and goes back to
// release): nullptr as soon as one is refused, with the others given back.
Encoder* NewEncoder(const Settings& settings, Allocate allocate, Release release) noexcept;

}  // namespace ombrisk
