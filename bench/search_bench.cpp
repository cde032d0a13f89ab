// Speed of one search pass and of one whole chunk, plain loop against the
// fast search, on a real chunk: the first chunk of the sample named by
// OMBRISK_SAMPLE (a ".sam" file), or else a synthesized tone; BM_Sample packs
// every chunk of that sample. BM_WorstCase, BM_FirstPass and BM_WorstChunk
// hold the fast search against the exhaustive SIMD one on inputs that defeat
// pruning.
//
//   OMBRISK_SAMPLE=voice.sam build/bench/search_bench
//   OMBRISK_SIMD=sse OMBRISK_SAMPLE=voice.sam build/bench/search_bench   # the 128-bit kernels
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/ombrisk/classic.h"
#include "engine/classic/training.h"
#include "engine/classic/search.h"
#include "engine/state.h"
#include "engine/transforms.h"

namespace {

using ombrisk::SearchExhaustive;
using ombrisk::SearchFast;
using ombrisk::SearchPlain;
using Pass = ombrisk::ClassicSearch;

ombrisk::Encoder& E() { return *encoder; }  // the classic tool's, made by Init

std::vector<int8_t> chunk;  // the chunk laid out as vectors, filtered, ready for PackBuffer

void Load(int layout) {
    Init();
    std::memset(lbufor, 0, CHUNK);
    const char* path = std::getenv("OMBRISK_SAMPLE");
    std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (f != nullptr) {
        if (std::fread(lbufor, 1, CHUNK, f) == 0) std::fprintf(stderr, "empty sample %s\n", path);
        std::fclose(f);
    } else {
        for (int i = 0; i < CHUNK; i++)
            lbufor[i] = static_cast<int8_t>(std::lround(60 * std::sin(i * 0.031) * std::sin(i * 0.0011) + 20 * std::sin(i * 0.23)));
    }
    prevfil = 0;
    LowPass();
    enc = layout;
    Encode();
    chunk.assign(bufor, bufor + CHUNK);
}

// Runs work with the progress lines sent nowhere.
template <typename Work>
void Quietly(Work work) {
    std::fflush(stdout);
    int saved = dup(1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    work();
    std::fflush(stdout);
    dup2(saved, 1);
    close(null);
    close(saved);
}

void Pack() { Quietly(PackBuffer); }

// One final pass against the trained codebook, starting from the training's
// last assignment, as MoveToPack256 does.
// Runs kernel as search pass number pass, again and again, each time from the
// guesses in hint (the first pass takes none).
void TimePasses(benchmark::State& state, Pass kernel, int pass, const std::vector<uint8_t>& hint) {
    for (auto _ : state) {
        if (!hint.empty()) std::memcpy(E().nearest, hint.data(), VECS);
        E().classic.guessed = pass > 0;
        kernel(E(), E().classic, E().kernels);
        benchmark::DoNotOptimize(E().nearest[0]);
    }
    state.SetItemsProcessed(state.iterations() * VECS);
}

void BM_SearchPass(benchmark::State& state) {
    Load(static_cast<int>(state.range(1)));
    E().classic.search = state.range(0) ? SearchFast : SearchPlain;
    E().classic.seed = 1;
    Pack();
    std::memcpy(bufor, chunk.data(), CHUNK);  // the trained book, the vectors as they were
    TimePasses(state, E().classic.search, 4, std::vector<uint8_t>(E().nearest, E().nearest + VECS));
    E().classic.search = SearchFast;
}

// The loaded chunk packed whole, again and again: seeding, four training
// passes and the final pass.
void PackChunk(benchmark::State& state, Pass search) {
    E().classic.search = search;
    for (auto _ : state) {
        std::memcpy(bufor, chunk.data(), CHUNK);
        E().classic.seed = 1;
        Pack();
    }
    state.SetBytesProcessed(state.iterations() * CHUNK);
    E().classic.search = SearchFast;
}

void BM_Chunk(benchmark::State& state) {
    Load(static_cast<int>(state.range(1)));
    PackChunk(state, state.range(0) ? SearchFast : SearchPlain);
}

// Inputs where pruning can do little: 0 white noise, 1 silence, 2 a full-scale
// square wave, 3 a speech-like tone (against 256 equal codewords in
// BM_WorstCase), 4 a full-scale square wave of period 64 in the straight
// layout, whose seeds (every 32nd vector) all fall on its high half, so the
// first pass finds half the vectors 1020 away from every codeword, and 5 the
// same made worse: distinct seeds near the top, every other vector distinct and
// near the bottom, so that nearly all are 255 or more from every seed.
void Fill(int input) {
    Init();
    std::mt19937 r(5);
    for (int i = 0; i < CHUNK; i++) {
        int x = 0;
        if (input == 0) x = static_cast<int>(r() % 256) - 128;
        if (input == 2) x = (i / 37) % 2 ? 127 : -128;
        if (input == 3) x = static_cast<int>(std::lround(90 * std::sin(i * 0.02)));
        if (input == 4) x = (i / 32) % 2 ? -128 : 127;
        if (input == 5) x = i % VECS % 32 == 0 ? 127 - static_cast<int>(r() % 16) : static_cast<int>(r() % 32) - 128;
        lbufor[i] = static_cast<int8_t>(x);
    }
    enc = input == 4 ? 0 : 1;
    Encode();
    chunk.assign(bufor, bufor + CHUNK);
}

// One final pass on a trained codebook. The fast search must never be slower
// than the exhaustive one.
void BM_WorstCase(benchmark::State& state) {
    const int input = static_cast<int>(state.range(0));
    Fill(input);
    E().classic.search = SearchFast;
    E().classic.seed = 1;
    Pack();
    std::memcpy(bufor, chunk.data(), CHUNK);
    if (input == 3)
        for (int k = 1; k < WORDS; k++) std::memcpy(bbufor + DIM * k, bbufor, DIM);
    TimePasses(state, state.range(1) ? SearchFast : SearchExhaustive, 4, std::vector<uint8_t>(E().nearest, E().nearest + VECS));
}

// The first pass of a chunk, against the seeds, where there is no guess.
void BM_FirstPass(benchmark::State& state) {
    Fill(static_cast<int>(state.range(0)));
    ombrisk::InitVecs(E(), E().classic);
    TimePasses(state, state.range(1) ? SearchFast : SearchExhaustive, 0, {});
}

// A whole chunk on the same inputs (3 is the tone alone).
void BM_WorstChunk(benchmark::State& state) {
    Fill(static_cast<int>(state.range(0)));
    PackChunk(state, state.range(1) ? SearchFast : SearchExhaustive);
    enc = 1;
}

// Every chunk of the sample named by OMBRISK_SAMPLE, in the process: filter,
// layout, training, final pass and the layout undone, as a run does them but
// with no files, so that what a change does to a whole sample stands out
// from the noise of starting processes.
void BM_Sample(benchmark::State& state) {
    const char* path = std::getenv("OMBRISK_SAMPLE");
    std::vector<int8_t> sample;
    if (std::FILE* f = path ? std::fopen(path, "rb") : nullptr) {
        std::vector<int8_t> block(CHUNK);
        for (std::size_t got; (got = std::fread(block.data(), 1, CHUNK, f)) > 0;) sample.insert(sample.end(), block.begin(), block.begin() + got);
        std::fclose(f);
    }
    if (sample.empty()) {
        state.SkipWithError("OMBRISK_SAMPLE names no sample");
        return;
    }
    sample.resize((sample.size() + CHUNK - 1) / CHUNK * CHUNK, 0);  // the last chunk completed with zeros
    Init();
    E().classic.search = state.range(0) ? SearchFast : SearchPlain;
    enc = static_cast<int>(state.range(1));
    Quietly([&] {
        for (auto _ : state) {
            prevfil = 0;
            E().classic.seed = 1;
            for (std::size_t at = 0; at < sample.size(); at += CHUNK) {
                std::memcpy(lbufor, sample.data() + at, CHUNK);
                LowPass();
                Encode();
                PackBuffer();
                Uncode();
            }
        }
    });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sample.size()));
    E().classic.search = SearchFast;
    enc = 1;
}

// The layout alone on the tool's own buffers, as a run allocates them: the
// straight layout is a copy, which must not stall on stores that look to the
// processor like the loads in flight.
void BM_Layout(benchmark::State& state) {
    Init();
    enc = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Encode();
        benchmark::DoNotOptimize(bufor[0]);
    }
    state.SetBytesProcessed(state.iterations() * CHUNK);
    enc = 1;
}

// Args: {0 plain / 1 fast, 1 interleaved / 0 straight}
BENCHMARK(BM_Layout)->ArgNames({"interleaved"})->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchPass)->ArgNames({"fast", "interleaved"})->ArgsProduct({{0, 1}, {1, 0}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Chunk)->ArgNames({"fast", "interleaved"})->ArgsProduct({{0, 1}, {1, 0}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sample)->ArgNames({"fast", "interleaved"})->ArgsProduct({{0, 1}, {1, 0}})->Unit(benchmark::kMillisecond);
// Args: {input (see Fill), 0 exhaustive / 1 fast}
BENCHMARK(BM_WorstCase)->ArgNames({"input", "fast"})->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstPass)->ArgNames({"input", "fast"})->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorstChunk)->ArgNames({"input", "fast"})->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
