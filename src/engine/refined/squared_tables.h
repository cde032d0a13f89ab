// What a pass of the fast squared-error search works on, made by plain
// steps before the kernels run: the codebook's distinct codewords and the
// chunk's distinct vectors grouped by guess. The kernels leave a codeword for
// every distinct vector in found[].
#pragma once

#include <cstdint>

#include "format/record.h"

namespace ombrisk {

struct Distinct;

namespace squared {

struct Tables {
    // The codewords that are not duplicates, in increasing number, each as its
    // four components and its number; component-major as well; and for every
    // codeword, the kept one equal to it.
    int16_t kept[WORDS][DIM + 1];
    alignas(64) int32_t keptAt[DIM][WORDS];
    int keptCount;
    uint8_t keptOf[WORDS];

    // The distinct vectors (distinct.h) grouped by guess, a kept codeword: group
    // g is byGuess[start[g]] to byGuess[start[g + 1] - 1]; of[u], the group
    // of distinct vector u.
    int start[WORDS + 1];
    uint16_t byGuess[VECS];
    uint8_t of[VECS];

    uint8_t found[VECS];  // the codeword found for each distinct vector

    // A pass over some vectors only (squared_groups.h, SearchJobs): job i
    // measures distinct vectors ids[from] to ids[to - 1] against the kept
    // codewords cands[cand] to cands[cand + count - 1], increasing (count < 0:
    // every kept codeword), the kept codeword pivot among them (pivot < 0:
    // none, and every candidate is measured).
    struct Job {
        int from, to, cand, count, pivot;
    };
    Job jobs[WORDS];
    int jobCount;
    uint16_t ids[VECS];
    uint8_t cands[WORDS * WORDS];

    // The distinct vectors themselves (those of the encoder's distinct tables).
    const uint32_t* words;
    const int8_t* DistinctVector(int u) const { return reinterpret_cast<const int8_t*>(&words[u]); }
};

void KeepDistinctCodewords(Tables& t, const int8_t* book);               // kept, keptAt, keptOf for book
void GroupByGuess(Tables& t, const Distinct& d, const uint8_t* guess);  // start, byGuess from the guesses of d's vectors

// Appends to cands, from cands[at] on, the kept codewords of codeword k and
// of the codewords in moved[0..count) (increasing numbers), increasing and
// each once; returns how many.
int Candidates(Tables& t, int at, int k, const uint8_t* moved, int count);

}  // namespace squared
}  // namespace ombrisk
