// What the classic training keeps in an encoder: its generator, which
// carries from chunk to chunk, the search it runs and the tables a pass of
// that search works on.
#pragma once

#include <cstdint>

#include "engine/classic/search_tables.h"

namespace ombrisk {

struct Encoder;

struct ClassicState {
    uint32_t seed;              // the generator: state 1 in a new encoder, never reseeded
    void (*search)(Encoder&);   // SearchFast, or the plain loop to hold it to
    bool guessed;               // whether the encoder's nearest[] guesses well for the codebook
    city::Tables city;
};

}  // namespace ombrisk
