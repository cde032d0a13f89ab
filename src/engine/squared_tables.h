// What a pass of the fast squared-error search works on, made by plain
// steps before the kernels run: the codebook's distinct codewords and the
// chunk's distinct vectors grouped by guess. The kernels leave a codeword for
// every distinct vector in squared::found[].
#pragma once

#include <cstdint>

#include "distinct.h"
#include "classic.h"

namespace squared {

// The codewords that are not duplicates, in increasing number, each as its
// four components and its number; component-major as well; and for every
// codeword, the kept one equal to it.
extern int16_t kept[WORDS][DIM + 1];
extern int32_t keptAt[DIM][WORDS];
extern int keptCount;
extern uint8_t keptOf[WORDS];

// The distinct vectors (distinct.h) grouped by guess, a kept codeword: group
// g is byGuess[start[g]] to byGuess[start[g + 1] - 1].
extern int start[WORDS + 1];
extern uint16_t byGuess[VECS];

extern uint8_t found[VECS];  // the codeword found for each distinct vector

void KeepDistinctCodewords();               // kept, keptAt, keptOf for bbufor
void GroupByGuess(const uint8_t* guess);    // start, byGuess from the guesses of the vectors

inline const int8_t* DistinctVector(int u) { return reinterpret_cast<const int8_t*>(&distinctWord[u]); }

}  // namespace squared
