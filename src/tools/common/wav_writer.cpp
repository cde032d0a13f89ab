/*
 * Lays out the 44-byte header field by field and shifts signed samples to unsigned; PutWavHeader
 * sends the header through Put, which throws on failure.
 */
#include "tools/common/wav_writer.h"

#include <cstring>

#include "tools/common/steps.h"

namespace {

uint8_t* Le(uint8_t* at, uint32_t v, int bytes) {
    // Lowest byte first: 44100 in 4 bytes is 44 AC 00 00.
    for (int i = 0; i < bytes; i++) *at++ = static_cast<uint8_t>(v >> (8 * i));
    return at;
}

}  // namespace

void WavHeader(uint8_t (&out)[WAV_HEADER], uint32_t samples, uint32_t rate) {
    uint8_t* at = out;
    std::memcpy(at, "RIFF", 4), at += 4;
    // Counts what follows the first 8 bytes: 1000 samples give 1036.
    at = Le(at, WAV_HEADER - 8 + samples, 4);
    std::memcpy(at, "WAVEfmt ", 8), at += 8;
    at = Le(at, 16, 4);    // format chunk size
    at = Le(at, 1, 2);     // PCM
    at = Le(at, 1, 2);     // mono
    at = Le(at, rate, 4);
    at = Le(at, rate, 4);  // bytes per second: one byte a sample
    at = Le(at, 1, 2);     // block align
    at = Le(at, 8, 2);     // bits per sample
    std::memcpy(at, "data", 4), at += 4;
    Le(at, samples, 4);
}

void ToWavSamples(int8_t* samples, std::size_t count) {
    // Maps -128 to byte 0, 0 to 128 and 127 to 255; a second pass would undo it.
    for (std::size_t i = 0; i < count; i++) samples[i] = static_cast<int8_t>(static_cast<uint8_t>(samples[i] + 128));
}

void PutWavHeader(Output& o, uint64_t length, long rate) {
    uint8_t header[WAV_HEADER];
    WavHeader(header, static_cast<uint32_t>(length), static_cast<uint32_t>(rate));
    Put(o, header, WAV_HEADER);
}
