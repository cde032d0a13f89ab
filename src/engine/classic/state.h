// What the classic training keeps in an encoder: its generator, which
// carries from chunk to chunk, the search it runs and the tables a pass of
// that search works on.
#pragma once

#include <cstdint>

#include "engine/classic/search_tables.h"

namespace ombrisk {

struct ChunkBuffers;
struct ClassicState;
struct Kernels;

// A pass of the classic search (search.h): the chunk's nearest[] from its
// vectors and codebook, on the training's tables, by the kernels.
using ClassicSearch = void (*)(ChunkBuffers&, ClassicState&, const Kernels*);

struct ClassicState {
    uint32_t seed;          // the generator: state 1 in a new encoder, never reseeded
    ClassicSearch search;   // SearchFast, or the plain loop to hold it to
    bool guessed;           // whether the chunk's nearest[] guesses well for the codebook
    city::Tables city;
};

}  // namespace ombrisk
