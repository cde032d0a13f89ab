// What a pass of the fast city-block search works on, made by plain steps
// before the kernels run: the chunk's distinct vectors, the codebook laid
// out for byte lanes, and the distinct vectors grouped by guess into batches.
// The kernels read these and leave a codeword for every distinct vector in
// found[] (without guesses) or for every slot of the groups in res[].
#pragma once

#include <cstdint>

#include "format/record.h"

namespace ombrisk {
namespace city {

constexpr int MAX_LANES = 32;                          // vectors a batch, at most: one a byte lane
constexpr int SLOTS = VECS + WORDS * (MAX_LANES - 1);  // every group padded to whole batches
constexpr int LOOSE = 6;                               // at most this many left over in a group go with the remainders
constexpr int SETS = 4;                                // sets of guess counters (search_tables.cpp)
constexpr int HASH_BITS = 14;                          // the duplicate finder's table: 2^14 entries

struct Tables {
    // The distinct vectors, four bytes each as in the chunk's vectors, in
    // order of first appearance; the first vector equal to each; the
    // distinct vector equal to each vector; and the codeword found for each.
    alignas(64) uint32_t uw[VECS];
    uint16_t occ[VECS];
    uint16_t rep[VECS];
    int unique;
    uint8_t found[VECS];

    // The codebook: component-major and biased by 128 (cb); duplicate[k] 0xFF when
    // codeword k equals one with a lower number; the others, increasing, in
    // kept (room for 8 more than WORDS); and per codeword its biased components
    // and its number, each four times over in a word (spread), for broadcasts.
    alignas(64) uint8_t cb[DIM][WORDS];
    alignas(64) uint8_t duplicate[WORDS];
    uint8_t kept[WORDS + 8];
    int keptCount;
    alignas(64) uint32_t spread[WORDS][DIM + 1];

    // The distinct vectors by guess. Group g holds slots first[g] to ends[g] - 1
    // of vw; those below batched[g] are whole batches (the last padded with
    // copies of the group's first vector, which change no box), the rest are
    // remainders, measured together. pos[u]: the slot of distinct vector u; res:
    // the codeword found for each slot.
    alignas(64) uint32_t vw[SLOTS];
    alignas(64) uint8_t res[SLOTS];
    uint16_t pos[VECS];
    int first[WORDS + 1];
    int batched[WORDS];
    int ends[WORDS];

    // The making of the tables: the vectors uw was made from, the hash table
    // of the duplicates, and the guess counters.
    alignas(64) int8_t seen[CHUNK];
    bool seenValid;
    uint16_t at[1 << HASH_BITS];
    uint8_t guessOf[VECS];     // the guess of each distinct vector
    int counted[SETS][WORDS];  // distinct vectors of each set with each guess
    int cursor[SETS][WORDS];   // the next slot of each set in each group

    // The kernels' scratch (search_lanes.h): the slots and vectors left to
    // the exact measure, the remainders, and the codebook spread over lanes.
    uint16_t farSlots[SLOTS];
    uint16_t farVecs[VECS];
    alignas(64) uint32_t loose[VECS];
    uint16_t from[VECS];
    uint8_t got[VECS];
    alignas(64) int16_t book[WORDS][DIM + 1][MAX_LANES / 2];
};

void Deduplicate(Tables& t, const int8_t* vectors);              // uw, occ, rep, unique for the chunk's vectors
void PrepareCodebook(Tables& t, const int8_t* book);             // cb, duplicate, kept, spread for the codebook
void GroupByGuess(Tables& t, const uint8_t* guess, int lanes);  // vw, pos and the groups, batches of lanes

}  // namespace city
}  // namespace ombrisk
