// Everything one file's packing reads and writes, in one place: the chunk
// buffers, the search and seeding tables, both trainings' generators and the
// filter's state. Only the engine's own files and the tests look inside.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/distinct.h"
#include "engine/encoder.h"
#include "engine/refined/merge_tables.h"
#include "engine/classic/search_tables.h"
#include "engine/refined/seed_tables.h"
#include "engine/refined/squared_tables.h"
#include "engine/refined/trial_tables.h"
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

    // What carries from chunk to chunk.
    uint32_t seed;     // the classic generator: state 1 in a new encoder
    int8_t lastRaw;    // the low-pass state: the previous chunk's last raw sample
    uint64_t chunks;   // chunks encoded so far: the refined training's seed

    // The searches: the kernels in use (nullptr: the plain loops), the pass
    // each training runs, and what a pass leaves for the next.
    const Kernels* kernels;
    void (*search)(Encoder&);
    void (*searchRefined)(Encoder&);
    uint8_t nearest[VECS];  // the codeword of vector n found by the last pass
    bool guessed;           // whether nearest[] guesses well for the codebook

    // The classic training's sums, spread over sets.
    alignas(16) int32_t setSums[SUM_SETS][BOOK];
    int32_t setCounts[SUM_SETS][WORDS];

    // The refined training: its generator, seeds so far, and per cell the
    // total error and the worst-served vector.
    uint64_t state;
    int seeds;
    uint64_t cost[WORDS];
    int32_t worst[WORDS];
    int worstAt[WORDS];

    city::Tables city;
    squared::Tables squared;
    seeding::Tables seeding;
    merging::Tables merging;
    trials::Tables trials;
    Distinct distinct;
};

// An encoder whose every block comes from allocate (and goes back to
// release): nullptr as soon as one is refused, with the others given back.
Encoder* NewEncoder(const Settings& settings, Allocate allocate, Release release) noexcept;

}  // namespace ombrisk
