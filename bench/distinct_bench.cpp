// The chunk's distinct vectors found, alone and inside a whole refined chunk,
// on white noise (8192 distinct vectors, spread anywhere) and on a chunk
// made to be the worst for a table hashed by w * 0x9E3779B1 >> 18: 8192
// distinct vectors whose hashes are all equal. Neither may be much slower
// than the other: the crafted line should be within twice the noise line.
//
//   build/bench/distinct_bench
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "engine/distinct.h"
#include "engine/refined/training.h"
#include "engine/state.h"

namespace {

using namespace ombrisk;

// One encoder a benchmark, at the default settings.
struct Held {
    Encoder* e = NewEncoder(Settings{});
    ~Held() { FreeEncoder(e); }
};

// Two chunks of the same kind: the vectors, and the same vectors in reverse
// order. A run alternates them, so that every call finds its vectors afresh
// (a call on the chunk it last saw returns at once).
std::vector<std::vector<int8_t>> Chunks(int input) {
    std::vector<uint32_t> words(VECS);
    if (input == 0) {
        std::mt19937 r(11);
        for (uint32_t& w : words) w = static_cast<uint32_t>(r());
    } else {
        // w * C has its top 14 bits at 5 and its low 18 bits at n: 8192
        // distinct words, since multiplying by an odd C is one to one.
        constexpr uint32_t C = 0x9E3779B1u;
        uint32_t inverse = C;  // Newton's step doubles the correct low bits
        for (int i = 0; i < 5; i++) inverse *= 2 - C * inverse;
        for (int n = 0; n < VECS; n++) words[n] = ((5u << 18) | static_cast<uint32_t>(n)) * inverse;
    }
    std::vector<std::vector<int8_t>> chunks(2, std::vector<int8_t>(CHUNK));
    for (int n = 0; n < VECS; n++) {
        std::memcpy(chunks[0].data() + DIM * n, &words[n], DIM);
        std::memcpy(chunks[1].data() + DIM * (VECS - 1 - n), &words[n], DIM);
    }
    return chunks;
}

void Label(benchmark::State& state) { state.SetLabel(state.range(0) ? "crafted" : "noise"); }

void BM_FindDistinct(benchmark::State& state) {
    Held held;
    Encoder& e = *held.e;
    const auto chunks = Chunks(static_cast<int>(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        std::memcpy(e.vectors, chunks[i ^= 1].data(), CHUNK);
        FindDistinct(e.distinct, e.vectors);
        benchmark::DoNotOptimize(e.distinct.distinct);
    }
    if (e.distinct.distinct != VECS) state.SkipWithError("the chunk should hold 8192 distinct vectors");
    Label(state);
}

// Seeding, training and the final search of one chunk, at the default effort.
void BM_RefinedChunk(benchmark::State& state) {
    Held held;
    Encoder& e = *held.e;
    const auto chunks = Chunks(static_cast<int>(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        std::memcpy(e.vectors, chunks[i ^= 1].data(), CHUNK);
        SeedChunk(e.refined, 0);
        RefineBuffer({e, e.distinct, e.refined, e.kernels}, e.settings.effort);
        benchmark::DoNotOptimize(e.indices[0]);
    }
    Label(state);
}

// Arg: 0 white noise, 1 the crafted chunk
BENCHMARK(BM_FindDistinct)->ArgName("crafted")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefinedChunk)->ArgName("crafted")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
