#include "search.h"

#include "classic.h"
#include "search_kernels.h"
#include "search_tables.h"

uint8_t nearest[VECS];
bool guessed = false;

#ifdef OMBRISK_PLAIN_SEARCH
void (*Search)() = SearchPlain;
#else
void (*Search)() = SearchFast;
#endif

// The distinct vectors are searched, grouped by guess when there are
// guesses, and their codewords copied out to every vector.
void SearchFast() {
    using namespace city;
    if (kernels == nullptr) return SearchPlain();
    Deduplicate();
    PrepareCodebook();
    if (guessed) {
        GroupByGuess(nearest, kernels->lanes);
        kernels->batches();
#pragma GCC unroll 8
        for (int n = 0; n < VECS; n++) nearest[n] = res[pos[rep[n]]];
    } else {
        kernels->every();
#pragma GCC unroll 8
        for (int n = 0; n < VECS; n++) nearest[n] = found[rep[n]];
    }
}

void SearchExhaustive() {
    if (kernels == nullptr) return SearchPlain();
    kernels->exhaustive(nearest);
}

void SearchPlain() {
    for (int n = 0; n < VECS; n++) nearest[n] = static_cast<uint8_t>(Nearest(bufor + DIM * n));
}

// Every codeword is measured in full and only a strictly smaller distance
// replaces the best, which is what makes the lowest number win a tie.
// Distances are 0..1020, so the first codeword always sets bnum.
int Nearest(const int8_t* vec) {
    int16_t berr = 32767;
    int bnum = 0;
    for (int cvec = 0; cvec < WORDS; cvec++) {
        const int8_t* word = bbufor + DIM * cvec;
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
