// Making and freeing an encoder, and the chunk as the tools run it: the
// filter, the layout, a training, the record and its decoding.
#include "engine/encoder.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/kernels/kernels.h"
#include "engine/classic/training.h"
#include "engine/refined/training.h"
#include "engine/classic/search.h"
#include "engine/refined/search.h"
#include "engine/state.h"
#include "engine/transforms.h"

namespace ombrisk {

namespace {

// Blocks start half a page apart in the page: an allocator that puts two
// chunk buffers a chunk (a multiple of the page) and a small header apart
// makes the stores to one look to the processor like the loads from the
// other just issued (they agree in the address bits below the page), and a
// copy between them runs many times slower.
constexpr std::size_t PAGE = 4096;

struct Blocks {
    Allocate allocate;
    void** held;
    int count = 0;

    template <typename T>
    bool Take(T*& block, std::size_t count_, std::size_t offset) {
        void* got = allocate(count_ * sizeof(T) + PAGE + offset);
        if (got == nullptr) return false;
        held[count++] = got;
        const std::uintptr_t page = (reinterpret_cast<std::uintptr_t>(got) + PAGE - 1) / PAGE * PAGE;
        block = reinterpret_cast<T*>(page + offset);
        return true;
    }
};

}  // namespace

Encoder* NewEncoder(const Settings& settings, Allocate allocate, Release release) noexcept {
    if (settings.effort < 0 || settings.effort > 3) return nullptr;
    void* raw = allocate(sizeof(Encoder) + alignof(Encoder));
    if (raw == nullptr) return nullptr;
    const std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(raw) + alignof(Encoder) - 1) / alignof(Encoder) * alignof(Encoder);
    Encoder* e = new (reinterpret_cast<void*>(at)) Encoder();  // every table zeroed, as a new process has them
    e->blocks[0] = raw;
    e->release = release;
    Blocks b{allocate, e->blocks + 1};
    const bool all = b.Take(e->samples, CHUNK, 0) && b.Take(e->vectors, CHUNK, PAGE / 2) && b.Take(e->book, BOOK, 0) &&
                     b.Take(e->counts, WORDS, PAGE / 2) && b.Take(e->sums, BOOK, 0) && b.Take(e->indices, VECS, PAGE / 2);
    if (!all) {
        FreeEncoder(e);
        return nullptr;
    }
    e->settings = settings;
    e->classic.seed = 1;
    e->kernels = DefaultKernels();
#ifdef OMBRISK_PLAIN_SEARCH
    e->classic.search = SearchPlain;
#else
    e->classic.search = SearchFast;
#endif
    e->refined.search = SearchSquaredFast;
    return e;
}

Encoder* NewEncoder(const Settings& settings) noexcept { return NewEncoder(settings, std::malloc, std::free); }

void FreeEncoder(Encoder* e) noexcept {
    if (e == nullptr) return;
    const Release release = e->release;
    void* blocks[7];
    std::memcpy(blocks, e->blocks, sizeof blocks);
    for (int i = 6; i >= 0; i--)
        if (blocks[i] != nullptr) release(blocks[i]);
}

void EncodeChunk(Encoder& e, const int8_t* samples, std::size_t count, uint8_t* record) noexcept {
    std::memcpy(e.samples, samples, count);
    std::memset(e.samples + count, 0, CHUNK - count);
    if (e.settings.filter == 1) LowPass(e.kernels, e.samples, e.lastRaw);
    const bool interleaved = e.settings.interleaved == 1;
    Encode(interleaved, e.samples, e.vectors);
    if (e.settings.effort == 0) {
        ClassicTraining(e, e.classic, e.kernels);
    } else {
        SeedChunk(e.refined, e.chunks);
        RefineBuffer({e, e.distinct, e.refined, e.kernels}, e.settings.effort);
    }
    std::memcpy(record, e.book, BOOK);
    std::memcpy(record + BOOK, e.indices, VECS);
    Uncode(interleaved, e.vectors, e.samples);
    e.chunks++;
}

void StartAt(Encoder& e, uint64_t chunk, int8_t before) noexcept {
    e.chunks = chunk;
    e.lastRaw = before;
}

const int8_t* Decoded(const Encoder& e) noexcept { return e.samples; }

int EffortOf(const Encoder& e) noexcept { return e.settings.effort; }

uint64_t ChunksEncoded(const Encoder& e) noexcept { return e.chunks; }

}  // namespace ombrisk
