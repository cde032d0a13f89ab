// What a pass of the fast city-block search works on, made by plain steps
// before the kernels run: the chunk's distinct vectors, the codebook laid
// out for byte lanes, and the distinct vectors grouped by guess into batches.
// The kernels read these and leave a codeword for every distinct vector in
// found[] (without guesses) or for every slot of the groups in res[].
#pragma once

#include <cstdint>

#include "classic.h"

namespace city {

constexpr int MAX_LANES = 32;                          // vectors a batch, at most: one a byte lane
constexpr int SLOTS = VECS + WORDS * (MAX_LANES - 1);  // every group padded to whole batches
constexpr int LOOSE = 6;                               // at most this many left over in a group go with the remainders

// The distinct vectors, four bytes each as in bufor, in order of first
// appearance; the first vector equal to each; the distinct vector equal to
// each vector; and the codeword found for each.
extern uint32_t uw[VECS];
extern uint16_t occ[VECS];
extern uint16_t rep[VECS];
extern int unique;
extern uint8_t found[VECS];

// The codebook: component-major and biased by 128 (cb); duplicate[k] 0xFF when
// codeword k equals one with a lower number; the others, increasing, in
// kept (room for 8 more than WORDS); and per codeword its biased components
// and its number, each four times over in a word (spread), for broadcasts.
extern uint8_t cb[DIM][WORDS];
extern uint8_t duplicate[WORDS];
extern uint8_t kept[WORDS + 8];
extern int keptCount;
extern uint32_t spread[WORDS][DIM + 1];

// The distinct vectors by guess. Group g holds slots first[g] to ends[g] - 1
// of vw; those below batched[g] are whole batches (the last padded with
// copies of the group's first vector, which change no box), the rest are
// remainders, measured together. pos[u]: the slot of distinct vector u; res:
// the codeword found for each slot.
extern uint32_t vw[SLOTS];
extern uint8_t res[SLOTS];
extern uint16_t pos[VECS];
extern int first[WORDS + 1];
extern int batched[WORDS];
extern int ends[WORDS];

void Deduplicate();                            // uw, occ, rep, unique for bufor
void PrepareCodebook();                        // cb, duplicate, kept, spread for bbufor
void GroupByGuess(const uint8_t* guess, int lanes);  // vw, pos and the groups, batches of lanes

}  // namespace city
