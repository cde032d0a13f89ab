#include "quantizer.h"

#include <cstdio>
#include <cstring>

#include "ombrisk.h"

// Linear congruential generator: s = s * 0x015A4E35 + 1 (mod 2^32), and the
// draw is bits 16..30 of the new state.
constexpr uint32_t MULTIPLIER = 22695477;
uint32_t seed = 1;

int Random() {
    seed = seed * MULTIPLIER + 1;
    return static_cast<int>((seed >> 16) & 32767);
}

// The plain exhaustive search. Every codeword is measured in full and only a
// strictly smaller distance replaces the best, which is what makes the lowest
// number win a tie. Distances are 0..1020, so the first codeword always sets
// bnum.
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

uint8_t nearest[VECS];
int passes = 0;
int progress = 1;

void SearchPlain() {
    for (int n = 0; n < VECS; n++) nearest[n] = static_cast<uint8_t>(Nearest(bufor + DIM * n));
}

#ifdef OMBRISK_PLAIN_SEARCH
void (*Search)() = SearchPlain;
#else
void (*Search)() = SearchFast;
#endif

void PackBuffer() {
    InitVecs();
    for (int i = 0; i < ITERATIONS; i++) {
        ClearBuffers();
        MatchVecs();
        int pp = CalcNewVecs();
        if (progress != 1) continue;
        if (pp != 0)
            std::printf(". %d iterations to go\t    %d\n", ITERATIONS - 1 - i, pp);
        else
            std::printf("# %d iterations to go\n", ITERATIONS - 1 - i);
    }
    MoveToPack256();
}

// Seeds 128 bytes apart spread the codebook evenly over the chunk.
void InitVecs() {
    constexpr int STRIDE = VECS / WORDS;  // vector 32k seeds codeword k
    for (int k = 0; k < WORDS; k++) std::memcpy(bbufor + DIM * k, bufor + DIM * STRIDE * k, DIM);
    passes = 0;
}

void ClearBuffers() {
    std::memset(vbufor, 0, sizeof(int32_t) * BOOK);
    std::memset(cbufor, 0, sizeof(int16_t) * WORDS);
}

void MatchVecs() {
    Search();
    passes++;
    SumFast();
}

// Neighbouring vectors often share a codeword. Spread over four sets of sums,
// no addition waits on the one just before it; integer sums do not depend on
// the order they are made in.
int32_t setSums[SETS][BOOK];
int32_t setCounts[SETS][WORDS];

void SumPlain() {
    std::memset(setSums, 0, sizeof setSums);
    std::memset(setCounts, 0, sizeof setCounts);
    for (int n = 0; n < VECS; n += SETS)
        for (int q = 0; q < SETS; q++) {
            const int8_t* vec = bufor + DIM * (n + q);
            int32_t* sum = setSums[q] + DIM * nearest[n + q];
            for (int c = 0; c < DIM; c++) sum[c] += vec[c];
            setCounts[q][nearest[n + q]]++;
        }
    MergeSums();
}

void MergeSums() {
    for (int j = 0; j < BOOK; j++) vbufor[j] += setSums[0][j] + setSums[1][j] + setSums[2][j] + setSums[3][j];
    for (int k = 0; k < WORDS; k++)
        cbufor[k] = static_cast<int16_t>(cbufor[k] + setCounts[0][k] + setCounts[1][k] + setCounts[2][k] + setCounts[3][k]);
}

int CalcNewVecs() {
    int fl = 0;
    for (int k = 0; k < WORDS; k++) {
        for (int c = 0; c < DIM; c++) {
            int j = DIM * k + c;
            if (cbufor[k] != 0) {
                // The mean, truncated toward zero; it always fits a sample.
                bbufor[j] = static_cast<int8_t>(vbufor[j] / cbufor[k]);
            } else {
                fl++;
                bbufor[j] = static_cast<int8_t>(Random() * 255 / 32768 - 127);
            }
        }
    }
    return fl / DIM;  // an empty codeword has all four components reseeded
}

void MoveToPack256() {
    // Every vector is searched before any is overwritten; since a search reads
    // only its own vector, this is the same as replacing them one by one.
    Search();
    passes++;
    PlaceVectors();
}

void PlaceVectors() {
    std::memcpy(packed, nearest, VECS);
    Unpack();
}

void Unpack() {
    int8_t* vec = bufor;
    const uint8_t* backed = packed;
    for (int ivec = VECS; ivec > 0; ivec--, vec += DIM) std::memcpy(vec, bbufor + DIM * *backed++, DIM);
}
