// libombrisk's C API over the engine's encoder. Every check a caller relies on
// happens here, before the engine is touched; the engine itself never fails
// but for memory, which comes back as a null encoder.
//
// Only the ombrisk_* functions leave the shared library: everything is built
// with hidden visibility, the declarations below are made visible again, and
// the version script keeps anything else from the dynamic symbol table.

#pragma GCC visibility push(default)
#include "ombrisk.h"
#pragma GCC visibility pop

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "engine/encoder.h"
#include "lib/encode_sample.h"

static_assert(OMBRISK_CHUNK == ombrisk::CHUNK && OMBRISK_RECORD == ombrisk::RECORD,
              "the public header's record is the engine's");

// The struct this library was first released with: no valid size is smaller.
constexpr std::size_t FIRST_OPTIONS_SIZE = offsetof(ombrisk_options, user) + sizeof(void*);

struct ombrisk_encoder {
    ombrisk::Encoder* engine;
    bool packed;  // a chunk was packed: there is a decoding to give
};

namespace {

// An enum's value as the caller stored it: a C caller may pass any int, and
// C++ must not load a value outside the enum's range through the enum type.
template <typename Enum>
std::underlying_type_t<Enum> Raw(const Enum& value) {
    std::underlying_type_t<Enum> raw;
    std::memcpy(&raw, &value, sizeof raw);
    return raw;
}

// The caller's options over the defaults, or false when they are out of range.
bool ReadOptions(const ombrisk_options* given, ombrisk_options& options) {
    if (given == nullptr || given->size < FIRST_OPTIONS_SIZE || given->size > sizeof(ombrisk_options)) return false;
    ombrisk_options_init(&options);
    std::memcpy(static_cast<void*>(&options), given, given->size);
    // A field the given size cuts through is not the caller's: it keeps its default.
    if (given->size < offsetof(ombrisk_options, threads) + sizeof options.threads) options.threads = 1;
    options.size = sizeof(ombrisk_options);
    return (Raw(options.layout) == OMBRISK_STRAIGHT || Raw(options.layout) == OMBRISK_INTERLEAVED) &&
           (options.filter == 0 || options.filter == 1) && options.effort >= 0 && options.effort <= 3 &&
           options.threads >= 0;
}

// A new engine encoder, or nullptr when memory runs out (whether the engine
// says so or an allocation throws).
ombrisk::Encoder* NewEngine(const ombrisk_options& options) noexcept {
    try {
        return ombrisk::NewEncoder(ombrisk::ToSettings(options));
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

extern "C" {

unsigned ombrisk_version(void) {
    return OMBRISK_VERSION_MAJOR * 10000u + OMBRISK_VERSION_MINOR * 100u + OMBRISK_VERSION_PATCH;
}

const char* ombrisk_status_text(ombrisk_status status) {
    switch (Raw(status)) {
        case OMBRISK_OK: return "no error";
        case OMBRISK_ERROR_ARGUMENT: return "invalid argument: a null pointer, an option or a sample count out of range";
        case OMBRISK_ERROR_SIZE: return "wrong size: an output buffer too small, or packed bytes that are not whole records";
        case OMBRISK_ERROR_MEMORY: return "out of memory";
        case OMBRISK_ERROR_ABORTED: return "stopped by the progress callback";
    }
    return "unknown status";
}

void ombrisk_options_init(ombrisk_options* options) {
    if (options == nullptr) return;
    std::memset(static_cast<void*>(options), 0, sizeof *options);
    options->size = sizeof *options;
    options->layout = OMBRISK_STRAIGHT;
    options->filter = 0;
    options->effort = 2;
    options->progress = nullptr;
    options->user = nullptr;
    options->threads = 1;
}

ombrisk_status ombrisk_encoder_new(const ombrisk_options* options, ombrisk_encoder** encoder) {
    if (encoder == nullptr) return OMBRISK_ERROR_ARGUMENT;
    *encoder = nullptr;
    ombrisk_options o;
    if (!ReadOptions(options, o)) return OMBRISK_ERROR_ARGUMENT;
    ombrisk_encoder* e = new (std::nothrow) ombrisk_encoder{nullptr, false};
    if (e == nullptr) return OMBRISK_ERROR_MEMORY;
    e->engine = NewEngine(o);
    if (e->engine == nullptr) {
        delete e;
        return OMBRISK_ERROR_MEMORY;
    }
    *encoder = e;
    return OMBRISK_OK;
}

ombrisk_status ombrisk_encode_chunk(ombrisk_encoder* encoder, const int8_t* samples, std::size_t count,
                                    uint8_t record[OMBRISK_RECORD]) {
    if (encoder == nullptr || samples == nullptr || record == nullptr) return OMBRISK_ERROR_ARGUMENT;
    if (count < 1 || count > OMBRISK_CHUNK) return OMBRISK_ERROR_ARGUMENT;
    ombrisk::EncodeChunk(*encoder->engine, samples, count, record);
    encoder->packed = true;
    return OMBRISK_OK;
}

ombrisk_status ombrisk_encoder_seek(ombrisk_encoder* encoder, uint64_t chunk, int8_t before) {
    if (encoder == nullptr || ombrisk::EffortOf(*encoder->engine) == 0) return OMBRISK_ERROR_ARGUMENT;
    ombrisk::StartAt(*encoder->engine, chunk, before);
    return OMBRISK_OK;
}

const int8_t* ombrisk_encoder_decoded(const ombrisk_encoder* encoder) {
    if (encoder == nullptr || !encoder->packed) return nullptr;
    return ombrisk::Decoded(*encoder->engine);
}

void ombrisk_encoder_free(ombrisk_encoder* encoder) {
    if (encoder == nullptr) return;
    ombrisk::FreeEncoder(encoder->engine);
    delete encoder;
}

std::size_t ombrisk_packed_size(uint64_t samples) {
    const uint64_t records = samples / OMBRISK_CHUNK + (samples % OMBRISK_CHUNK != 0);
    if (records > SIZE_MAX / OMBRISK_RECORD) return SIZE_MAX;
    return static_cast<std::size_t>(records) * OMBRISK_RECORD;
}

ombrisk_status ombrisk_encode(const ombrisk_options* options, const int8_t* samples, std::size_t count,
                              uint8_t* packed, std::size_t capacity, std::size_t* written) {
    if (written == nullptr) return OMBRISK_ERROR_ARGUMENT;
    *written = 0;
    ombrisk_options o;
    if (!ReadOptions(options, o)) return OMBRISK_ERROR_ARGUMENT;
    if ((samples == nullptr && count > 0) || (packed == nullptr && capacity > 0)) return OMBRISK_ERROR_ARGUMENT;
    const std::size_t need = ombrisk_packed_size(count);
    if (capacity < need) return OMBRISK_ERROR_SIZE;
    if (count == 0) return OMBRISK_OK;
    return ombrisk::EncodeSample(o, samples, count, packed, *written);
}

std::size_t ombrisk_decoded_size(std::size_t packed_bytes) {
    if (packed_bytes % OMBRISK_RECORD != 0) return 0;
    const std::size_t records = packed_bytes / OMBRISK_RECORD;
    if (records > SIZE_MAX / OMBRISK_CHUNK) return SIZE_MAX;
    return records * OMBRISK_CHUNK;
}

ombrisk_status ombrisk_decode(ombrisk_layout layout, const uint8_t* packed, std::size_t size, int8_t* samples,
                              std::size_t capacity, std::size_t* written) {
    if (written == nullptr) return OMBRISK_ERROR_ARGUMENT;
    *written = 0;
    const bool interleaved = Raw(layout) == OMBRISK_INTERLEAVED;
    if (!interleaved && Raw(layout) != OMBRISK_STRAIGHT) return OMBRISK_ERROR_ARGUMENT;
    if ((packed == nullptr && size > 0) || (samples == nullptr && capacity > 0)) return OMBRISK_ERROR_ARGUMENT;
    if (size % OMBRISK_RECORD != 0) return OMBRISK_ERROR_SIZE;
    const std::size_t records = size / OMBRISK_RECORD;
    if (capacity / OMBRISK_CHUNK < records) return OMBRISK_ERROR_SIZE;
    for (std::size_t r = 0; r < records; r++)
        ombrisk::DecodeRecord(interleaved, packed + r * OMBRISK_RECORD, samples + r * OMBRISK_CHUNK);
    *written = records * OMBRISK_CHUNK;
    return OMBRISK_OK;
}

}  // extern "C"
