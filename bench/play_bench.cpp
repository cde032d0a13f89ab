// ombrisk_play_fill as a player's audio callback calls it, a buffer of
// samples at a time walking through a record (and round again), against
// memcpy of the same number of bytes from decoded samples: what a player
// that kept the ".sap" instead of the packed file would do. Both count
// samples (bytes) a second.
//
//   build/bench/play_bench
//
// The arguments: the layout (0 straight, 1 interleaved) and the samples a
// call; memcpy's only the latter.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "ombrisk_play.h"

namespace {

// A record of random codewords and indices: the decoder's speed does not
// depend on what the bytes are.
std::vector<uint8_t> Record() {
    std::mt19937 r(7);
    std::vector<uint8_t> record(OMBRISK_PLAY_RECORD);
    for (uint8_t& b : record) b = static_cast<uint8_t>(r());
    return record;
}

void BM_PlayFill(benchmark::State& state) {
    const std::vector<uint8_t> record = Record();
    const int layout = static_cast<int>(state.range(0));
    const uint32_t count = static_cast<uint32_t>(state.range(1));
    std::vector<int8_t> out(count);
    uint32_t from = 0;
    for (auto _ : state) {
        ombrisk_play_fill(record.data(), layout, from, out.data(), count);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        from = (from + count) % OMBRISK_PLAY_CHUNK;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
    state.SetLabel(layout == 1 ? "interleaved" : "straight");
}
BENCHMARK(BM_PlayFill)->ArgsProduct({{0, 1}, {256, 32768}});

void BM_Memcpy(benchmark::State& state) {
    std::vector<int8_t> samples(OMBRISK_PLAY_CHUNK);
    ombrisk_play_fill(Record().data(), 0, 0, samples.data(), OMBRISK_PLAY_CHUNK);
    const uint32_t count = static_cast<uint32_t>(state.range(0));
    std::vector<int8_t> out(count);
    uint32_t from = 0;
    for (auto _ : state) {
        std::memcpy(out.data(), samples.data() + from, count);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        from = (from + count) % OMBRISK_PLAY_CHUNK;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}
BENCHMARK(BM_Memcpy)->Arg(256)->Arg(32768);

}  // namespace

BENCHMARK_MAIN();
