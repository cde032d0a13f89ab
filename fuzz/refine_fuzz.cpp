// One chunk of arbitrary samples, codebook and guesses through the refined
// training's squared-error search and the whole refined training, checking
// what must hold for every input:
//   - the fast search, from any guesses and on every level of kernels,
//     picks what the plain loop picks;
//   - so does the incremental search, from the plain loop's codewords, after
//     any set of codewords moved anywhere (the guesses say which: codeword k
//     moved when guess byte k is odd, onto guess bytes 256 + 4k to 259 + 4k);
//   - the training gives the same codebook, indices and vectors by either
//     search;
//   - afterwards every vector is its codeword, and a chunk of at most 256
//     distinct vectors is coded losslessly.
//
// Input: byte 0 the effort (1 + its value mod 3), bytes 1..4 the chunk's
// number for the generator, then up to 32768 samples (the rest silence),
// then up to 1024 codebook bytes and 8192 guesses for the search alone.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "levels.h"
#include "engine/distinct.h"
#include "steps.h"

namespace {

constexpr std::size_t HEADER = 5;

[[noreturn]] void Broken(const char* what, long where) {
    std::fprintf(stderr, "invariant broken: %s (at %ld)\n", what, where);
    std::abort();
}

struct Result {
    std::vector<int8_t> book, vecs;
    std::vector<uint8_t> indices;
};

Result Train(const std::vector<int8_t>& chunk, uint64_t number, ombrisk::RefinedSearch search) {
    E().refined.search = search;
    SeedChunk(number);
    std::memcpy(E().vectors, chunk.data(), CHUNK);
    RefineBuffer();
    return {std::vector<int8_t>(E().book, E().book + BOOK), std::vector<int8_t>(E().vectors, E().vectors + CHUNK),
            std::vector<uint8_t>(E().indices, E().indices + VECS)};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    NewTestEncoder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < HEADER) return -1;
    E().settings.effort = 1 + data[0] % 3;
    const uint64_t number = static_cast<uint64_t>(data[1]) | static_cast<uint64_t>(data[2]) << 8 |
                            static_cast<uint64_t>(data[3]) << 16 | static_cast<uint64_t>(data[4]) << 24;
    const uint8_t* rest = data + HEADER;
    std::size_t left = size - HEADER;
    std::vector<int8_t> chunk(CHUNK, 0);
    const std::size_t samples = left < CHUNK ? left : CHUNK;
    std::memcpy(chunk.data(), rest, samples);
    rest += samples, left -= samples;

    // The search alone, against a codebook and guesses from the input.
    std::memcpy(E().vectors, chunk.data(), CHUNK);
    std::memset(E().book, 0, BOOK);
    std::memset(E().nearest, 0, VECS);
    const std::size_t book = left < BOOK ? left : BOOK;
    std::memcpy(E().book, rest, book);
    rest += book, left -= book;
    std::memcpy(E().nearest, rest, left < VECS ? left : VECS);
    static uint8_t guess[VECS], plain[VECS];
    std::memcpy(guess, E().nearest, VECS);
    SearchSquaredPlain();
    std::memcpy(plain, E().nearest, VECS);
    // Every level's kernels, and the plain ones, from the same guesses.
    std::vector<Level> levels = KernelLevels();
    levels.push_back(Level::plain);
    for (Level level : levels) {
        UseLevel(level);
        std::memcpy(E().nearest, guess, VECS);
        SearchSquaredFast();
        for (int n = 0; n < VECS; n++)
            if (E().nearest[n] != plain[n]) Broken("fast squared search differs from the plain loop", n);
    }
    // The incremental search: from the plain loop's codeword of every
    // distinct vector, some codewords moved.
    ombrisk::FindDistinct(E().distinct, E().vectors);
    const Distinct& d = E().distinct;
    static uint8_t before[VECS], cell[VECS], after[VECS];
    for (int u = 0; u < d.distinct; u++) before[u] = plain[d.distinctFirst[u]];
    uint8_t moved[WORDS];
    for (int k = 0; k < WORDS; k++) {
        moved[k] = guess[k] & 1;
        if (moved[k]) std::memcpy(E().book + DIM * k, guess + WORDS + DIM * k, DIM);
    }
    SearchSquaredPlain();
    for (int u = 0; u < d.distinct; u++) after[u] = E().nearest[d.distinctFirst[u]];
    for (Level level : levels) {
        UseLevel(level);
        std::memcpy(cell, before, VECS);
        ombrisk::SearchSquaredMoved(E(), E().distinct, E().refined.squared, E().kernels, cell, moved);
        for (int u = 0; u < d.distinct; u++)
            if (cell[u] != after[u]) Broken("incremental squared search differs from the plain loop", u);
    }
    UseLevel(Simd());

    const Result a = Train(chunk, number, ombrisk::SearchSquaredPlain);
    const Result b = Train(chunk, number, ombrisk::SearchSquaredFast);
    if (a.book != b.book || a.indices != b.indices || a.vecs != b.vecs) Broken("the searches train differently", 0);
    for (int n = 0; n < VECS; n++)
        if (std::memcmp(&b.vecs[DIM * n], &b.book[DIM * b.indices[n]], DIM) != 0) Broken("a vector is not its codeword", n);
    std::memcpy(E().vectors, chunk.data(), CHUNK);
    ombrisk::FindDistinct(E().distinct, E().vectors);
    if (E().distinct.distinct <= WORDS && b.vecs != chunk) Broken("few distinct vectors, yet not lossless", E().distinct.distinct);
    return 0;
}
