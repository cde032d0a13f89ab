#include "engine/classic/training.h"

#include <cstring>

#include "engine/codewords.h"
#include "engine/classic/search.h"
#include "engine/chunk.h"
#include "engine/classic/state.h"

namespace ombrisk {

// Linear congruential generator: s = s * 0x015A4E35 + 1 (mod 2^32), and the
// draw is bits 16..30 of the new state.
constexpr uint32_t MULTIPLIER = 22695477;

int Random(ClassicState& state) {
    state.seed = state.seed * MULTIPLIER + 1;
    return static_cast<int>((state.seed >> 16) & 32767);
}

void ClassicTraining(ChunkBuffers& c, ClassicState& s, const Kernels* kernels, IterationReport report, void* user) {
    InitVecs(c, s);
    for (int i = 0; i < ITERATIONS; i++) {
        ClearSums(c);
        MatchVecs(c, s, kernels);
        const int reseeded = CalcNewVecs(c, s);
        if (report != nullptr) report(user, i, reseeded);
    }
    MoveToPack256(c, s, kernels);
}

// Seeds 128 bytes apart spread the codebook evenly over the chunk.
void InitVecs(ChunkBuffers& c, ClassicState& s) {
    constexpr int STRIDE = VECS / WORDS;  // vector 32k seeds codeword k
    for (int k = 0; k < WORDS; k++) std::memcpy(c.book + DIM * k, c.vectors + DIM * STRIDE * k, DIM);
    s.guessed = false;
}

void MatchVecs(ChunkBuffers& c, ClassicState& s, const Kernels* kernels) {
    Search(c, s, kernels);
    s.guessed = true;
    SumVectors(c, kernels);
}

int CalcNewVecs(ChunkBuffers& c, ClassicState& s) {
    int8_t* book = c.book;
    const int16_t* counts = c.counts;
    const int32_t* sums = c.sums;
    int fl = 0;
    for (int k = 0; k < WORDS; k++) {
        for (int c = 0; c < DIM; c++) {
            int j = DIM * k + c;
            if (counts[k] != 0) {
                // The mean, truncated toward zero; it always fits a sample.
                book[j] = static_cast<int8_t>(sums[j] / counts[k]);
            } else {
                fl++;
                book[j] = static_cast<int8_t>(Random(s) * 255 / 32768 - 127);
            }
        }
    }
    return fl / DIM;  // an empty codeword has all four components reseeded
}

void MoveToPack256(ChunkBuffers& c, ClassicState& s, const Kernels* kernels) {
    // Every vector is searched before any is overwritten; since a search reads
    // only its own vector, this is the same as replacing them one by one.
    Search(c, s, kernels);
    PlaceVectors(c);
}

}  // namespace ombrisk
