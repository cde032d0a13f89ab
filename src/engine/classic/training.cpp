#include "engine/classic/training.h"

#include <cstring>

#include "engine/codewords.h"
#include "engine/classic/search.h"
#include "engine/state.h"

namespace ombrisk {

// Linear congruential generator: s = s * 0x015A4E35 + 1 (mod 2^32), and the
// draw is bits 16..30 of the new state.
constexpr uint32_t MULTIPLIER = 22695477;

int Random(ClassicState& state) {
    state.seed = state.seed * MULTIPLIER + 1;
    return static_cast<int>((state.seed >> 16) & 32767);
}

void ClassicTraining(Encoder& e, IterationReport report, void* user) {
    InitVecs(e);
    for (int i = 0; i < ITERATIONS; i++) {
        ClearSums(e);
        MatchVecs(e);
        const int reseeded = CalcNewVecs(e);
        if (report != nullptr) report(user, i, reseeded);
    }
    MoveToPack256(e);
}

// Seeds 128 bytes apart spread the codebook evenly over the chunk.
void InitVecs(Encoder& e) {
    constexpr int STRIDE = VECS / WORDS;  // vector 32k seeds codeword k
    for (int k = 0; k < WORDS; k++) std::memcpy(e.book + DIM * k, e.vectors + DIM * STRIDE * k, DIM);
    e.classic.guessed = false;
}

void MatchVecs(Encoder& e) {
    Search(e);
    e.classic.guessed = true;
    SumVectors(e);
}

int CalcNewVecs(Encoder& e) {
    int8_t* book = e.book;
    const int16_t* counts = e.counts;
    const int32_t* sums = e.sums;
    int fl = 0;
    for (int k = 0; k < WORDS; k++) {
        for (int c = 0; c < DIM; c++) {
            int j = DIM * k + c;
            if (counts[k] != 0) {
                // The mean, truncated toward zero; it always fits a sample.
                book[j] = static_cast<int8_t>(sums[j] / counts[k]);
            } else {
                fl++;
                book[j] = static_cast<int8_t>(Random(e.classic) * 255 / 32768 - 127);
            }
        }
    }
    return fl / DIM;  // an empty codeword has all four components reseeded
}

void MoveToPack256(Encoder& e) {
    // Every vector is searched before any is overwritten; since a search reads
    // only its own vector, this is the same as replacing them one by one.
    Search(e);
    PlaceVectors(e);
}

}  // namespace ombrisk
