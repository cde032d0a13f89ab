#include "engine/classic/search.h"

#include "engine/kernels/kernels.h"
#include "engine/classic/search_tables.h"
#include "engine/state.h"

namespace ombrisk {

void Search(Encoder& e) { e.classic.search(e); }

// The distinct vectors are searched, grouped by guess when there are
// guesses, and their codewords copied out to every vector.
void SearchFast(Encoder& e) {
    using namespace city;
    const Kernels* kernels = e.kernels;
    if (kernels == nullptr) return SearchPlain(e);
    Tables& t = e.classic.city;
    Deduplicate(t, e.vectors);
    PrepareCodebook(t, e.book);
    uint8_t* nearest = e.nearest;
    const uint16_t* rep = t.rep;
    if (e.classic.guessed) {
        GroupByGuess(t, nearest, kernels->lanes);
        kernels->batches(e);
        const uint8_t* res = t.res;
        const uint16_t* pos = t.pos;
#pragma GCC unroll 8
        for (int n = 0; n < VECS; n++) nearest[n] = res[pos[rep[n]]];
    } else {
        kernels->every(e);
        const uint8_t* found = t.found;
#pragma GCC unroll 8
        for (int n = 0; n < VECS; n++) nearest[n] = found[rep[n]];
    }
}

void SearchExhaustive(Encoder& e) {
    if (e.kernels == nullptr) return SearchPlain(e);
    e.kernels->exhaustive(e, e.nearest);
}

void SearchPlain(Encoder& e) {
    for (int n = 0; n < VECS; n++) e.nearest[n] = static_cast<uint8_t>(Nearest(e.book, e.vectors + DIM * n));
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
