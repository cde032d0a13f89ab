#include "engine/classic/search.h"

#include "engine/kernels/kernels.h"
#include "engine/classic/search_tables.h"
#include "engine/chunk.h"
#include "engine/classic/state.h"

namespace ombrisk {

void Search(ChunkBuffers& c, ClassicState& s, const Kernels* kernels) { s.search(c, s, kernels); }

// The distinct vectors are searched, grouped by guess when there are
// guesses, and their codewords copied out to every vector.
void SearchFast(ChunkBuffers& c, ClassicState& s, const Kernels* kernels) {
    using namespace city;
    if (kernels == nullptr) return SearchPlain(c, s, kernels);
    Tables& t = s.city;
    Deduplicate(t, c.vectors);
    PrepareCodebook(t, c.book);
    uint8_t* nearest = c.nearest;
    const uint16_t* rep = t.rep;
    if (s.guessed) {
        GroupByGuess(t, nearest, kernels->lanes);
        kernels->batches(t, c.book);
        const uint8_t* res = t.res;
        const uint16_t* pos = t.pos;
#pragma GCC unroll 8
        for (int n = 0; n < VECS; n++) nearest[n] = res[pos[rep[n]]];
    } else {
        kernels->every(t, c.book);
        const uint8_t* found = t.found;
#pragma GCC unroll 8
        for (int n = 0; n < VECS; n++) nearest[n] = found[rep[n]];
    }
}

void SearchExhaustive(ChunkBuffers& c, ClassicState& s, const Kernels* kernels) {
    if (kernels == nullptr) return SearchPlain(c, s, kernels);
    kernels->exhaustive(s.city, c.book, c.vectors, c.nearest);
}

void SearchPlain(ChunkBuffers& c, ClassicState&, const Kernels*) {
    for (int n = 0; n < VECS; n++) c.nearest[n] = static_cast<uint8_t>(Nearest(c.book, c.vectors + DIM * n));
}

// Every codeword is measured in full and only a strictly smaller distance
// replaces the best, which is what makes the lowest number win a tie.
// Distances are 0..1020, so the first codeword always sets bnum.
int Nearest(const int8_t* book, const int8_t* vec) {
    int16_t berr = 32767;
    int bnum = 0;
    for (int cvec = 0; cvec < WORDS; cvec++) {
        const int8_t* word = book + DIM * cvec;
        int16_t d = 0;
        for (int c = 0; c < DIM; c++) {
            int diff = word[c] - vec[c];
            d = static_cast<int16_t>(d + (diff < 0 ? -diff : diff));
        }
        if (d < berr) {
            berr = d;
            bnum = cvec;
        }
    }
    return bnum;
}

}  // namespace ombrisk
