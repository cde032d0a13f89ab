// Everything one file's packing reads and writes, in one place: the chunk
// buffers (chunk.h), the kernels, the distinct vectors and the sums both trainings
// share, each training's own state (classic/state.h, refined/state.h) and
// the filter's. Only the engine's own files, the classic tool and the tests
// look inside.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/chunk.h"
#include "engine/classic/state.h"
#include "engine/distinct.h"
#include "engine/encoder.h"
#include "engine/refined/state.h"
#include "format/record.h"

namespace ombrisk {

struct Kernels;

using Allocate = void* (*)(std::size_t);
using Release = void (*)(void*);

// The encoder is its chunk's buffers and what carries beside them: a step
// that needs only the buffers takes the ChunkBuffers part.
struct Encoder : ChunkBuffers {
    Settings settings;

    void* blocks[7];   // what the allocator gave: the buffers' blocks and this
    Release release;

    // What carries from chunk to chunk, but for the classic generator.
    int8_t lastRaw;    // the low-pass state: the previous chunk's last raw sample
    uint64_t chunks;   // chunks encoded so far: the refined training's seed

    const Kernels* kernels;  // the kernels in use (nullptr: the plain loops)

    Distinct distinct;  // the chunk's distinct vectors, which both trainings measure

    // Each training's own state.
    ClassicState classic;
    RefinedState refined;
};

// An encoder whose every block comes from allocate (and goes back to
// release): nullptr as soon as one is refused, with the others given back.
Encoder* NewEncoder(const Settings& settings, Allocate allocate, Release release) noexcept;

}  // namespace ombrisk
