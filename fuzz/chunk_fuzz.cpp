// One chunk of arbitrary samples, options and search guesses through the
// filter, the layout, training and the final pass, checking what must hold
// for every input:
//   - the layout round trip gives back the (filtered) samples;
//   - every search pass, fast on every level of kernels and plain, picks
//     the same codeword for every vector, whatever the guess the fast one
//     starts from;
//   - after the final pass every vector equals codeword packed[n], and the
//     record decodes to exactly what Uncode gives;
//   - a second final pass changes nothing.
//
// Input: byte 0 options (bit 0 interleaved, bit 1 low-pass, bit 2 take the
// first pass's guesses from the input; without them the first pass measures
// every codeword), byte 1 the filter's carried sample, bytes 2..5 the random
// state, then up to 32768 samples (the rest of the chunk is silence, as at
// the end of a sample), then up to 8192 guesses.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "levels.h"
#include "steps.h"
#include "tools/ombrisk/classic.h"

namespace {

constexpr std::size_t HEADER = 6;

const uint8_t* guesses = nullptr;  // the first pass's guesses, when the input has them
std::size_t guessCount = 0;
bool firstPass = true;

[[noreturn]] void Broken(const char* what, long where) {
    std::fprintf(stderr, "invariant broken: %s (at %ld)\n", what, where);
    std::abort();
}

// The fast search on every level of kernels and the plain loop, from the
// same guesses; the plain result is the one kept.
void CheckedSearch(ombrisk::ChunkBuffers&, ombrisk::ClassicState&, const ombrisk::Kernels*) {
    static uint8_t guess[VECS], plain[VECS];
    // Given guesses, the first pass searches from them like any later pass.
    if (firstPass && guesses != nullptr) std::memcpy(E().nearest, guesses, guessCount);
    const bool guessing = E().classic.guessed || (firstPass && guesses != nullptr);
    firstPass = false;
    std::memcpy(guess, E().nearest, VECS);
    SearchPlain();
    std::memcpy(plain, E().nearest, VECS);
    const bool had = E().classic.guessed;
    E().classic.guessed = guessing;
    for (Level level : KernelLevels()) {
        UseLevel(level);
        std::memcpy(E().nearest, guess, VECS);
        SearchFast();
        for (int n = 0; n < VECS; n++)
            if (E().nearest[n] != plain[n]) Broken("fast search differs from the plain loop", n);
    }
    UseLevel(Simd());
    E().classic.guessed = had;
    std::memcpy(E().nearest, plain, VECS);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // PackBuffer reports every iteration on standard output.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
    Init();
    TestEncoder() = encoder;  // the steps run on the classic tool's own encoder, which its chain fills
    E().classic.search = CheckedSearch;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < HEADER) return -1;
    enc = data[0] & 1;
    filter = (data[0] >> 1) & 1;
    prevfil = static_cast<int8_t>(data[1]);
    E().classic.seed = static_cast<uint32_t>(data[2]) | static_cast<uint32_t>(data[3]) << 8 |
           static_cast<uint32_t>(data[4]) << 16 | static_cast<uint32_t>(data[5]) << 24;
    std::size_t samples = std::min<std::size_t>(size - HEADER, CHUNK);
    std::memset(lbufor, 0, CHUNK);
    std::memcpy(lbufor, data + HEADER, samples);
    guesses = nullptr;
    guessCount = 0;
    if ((data[0] & 4) != 0 && size > HEADER + CHUNK) {
        guesses = data + HEADER + CHUNK;
        guessCount = std::min<std::size_t>(size - HEADER - CHUNK, VECS);
    }
    firstPass = true;

    const int8_t last = static_cast<int8_t>(lbufor[CHUNK - 1]);
    if (filter == 1) {
        LowPass();
        if (prevfil != last) Broken("the carried sample is not the chunk's last raw sample", CHUNK - 1);
    }
    std::vector<int8_t> input(lbufor, lbufor + CHUNK);
    Encode();
    std::vector<int8_t> vectors(bufor, bufor + CHUNK);
    Uncode();
    if (std::memcmp(lbufor, input.data(), CHUNK) != 0) Broken("the layout does not round-trip", 0);
    if (std::memcmp(bufor, vectors.data(), CHUNK) != 0) Broken("Uncode changed the vectors", 0);

    PackBuffer();

    for (int n = 0; n < VECS; n++)
        if (std::memcmp(bufor + DIM * n, bbufor + DIM * packed[n], DIM) != 0)
            Broken("a vector is not its codeword", n);

    // The record as it would be written, decoded independently of the tool.
    Uncode();
    for (int n = 0; n < VECS; n++)
        for (int c = 0; c < DIM; c++) {
            int at = enc == 1 ? n + VECS * c : DIM * n + c;
            if (lbufor[at] != bbufor[DIM * packed[n] + c]) Broken("the record decodes differently", at);
        }

    std::vector<uint8_t> indices(packed, packed + VECS);
    std::vector<int8_t> quantized(bufor, bufor + CHUNK);
    MoveToPack256();
    if (std::memcmp(packed, indices.data(), VECS) != 0) Broken("a second final pass moved an index", 0);
    if (std::memcmp(bufor, quantized.data(), CHUNK) != 0) Broken("a second final pass moved a vector", 0);
    return 0;
}
