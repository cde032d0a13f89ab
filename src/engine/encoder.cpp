// For now the encoder runs over the process-wide working state, saving and
// restoring what carries from chunk to chunk: one encoder at a time.
#include "engine/encoder.h"

#include <cstring>
#include <new>

#include "classic.h"
#include "quantizer.h"
#include "refine.h"
#include "transforms.h"

namespace ombrisk {

struct Encoder {
    Settings settings;
    uint32_t seed = 1;
    int8_t prevfil = 0;
    uint64_t chunks = 0;
    int8_t decoded[CHUNK];
};

Encoder* NewEncoder(const Settings& settings) noexcept {
    if (settings.effort < 0 || settings.effort > 3) return nullptr;
    if (::lbufor == nullptr) ::Init();
    Encoder* e = new (std::nothrow) Encoder;
    if (e != nullptr) e->settings = settings;
    return e;
}

void FreeEncoder(Encoder* encoder) noexcept { delete encoder; }

void EncodeChunk(Encoder& e, const int8_t* samples, std::size_t count, uint8_t* record) noexcept {
    ::enc = e.settings.interleaved;
    ::filter = e.settings.filter;
    ::effort = e.settings.effort;
    ::seed = e.seed;
    ::prevfil = e.prevfil;
    ::progress = 0;
    std::memcpy(::lbufor, samples, count);
    std::memset(::lbufor + count, 0, CHUNK - count);
    if (::filter == 1) ::LowPass();
    ::Encode();
    if (e.settings.effort == 0) {
        ::PackBuffer();
    } else {
        ::SeedChunk(e.chunks);
        ::RefineBuffer();
    }
    std::memcpy(record, ::bbufor, BOOK);
    std::memcpy(record + BOOK, ::packed, VECS);
    ::Uncode();
    std::memcpy(e.decoded, ::lbufor, CHUNK);
    e.seed = ::seed;
    e.prevfil = ::prevfil;
    e.chunks++;
}

const int8_t* Decoded(const Encoder& e) noexcept { return e.decoded; }

void DecodeRecord(bool interleaved, const uint8_t* record, int8_t* samples) noexcept {
    constexpr int QUARTER = CHUNK / DIM;
    const uint8_t* book = record;
    const uint8_t* index = record + BOOK;
    for (int n = 0; n < VECS; n++)
        for (int c = 0; c < DIM; c++) {
            const int8_t x = static_cast<int8_t>(book[DIM * index[n] + c]);
            samples[interleaved ? n + QUARTER * c : DIM * n + c] = x;
        }
}

}  // namespace ombrisk
