// The WAV the companion tools write: RIFF, PCM, mono, 8 bits a sample
// (unsigned, so a sample's byte is its signed value plus 128). The reading
// of WAV files is wav_reader.h's.
#pragma once

#include <cstddef>
#include <cstdint>

struct Output;

constexpr int WAV_HEADER = 44;
constexpr uint32_t WAV_MAX_SAMPLES = UINT32_MAX - WAV_HEADER;  // the RIFF size must fit 32 bits

// Whether a WAV can hold this many samples: every size field exact, none
// wrapped or cut.
constexpr bool WavHolds(uint64_t samples) { return samples <= WAV_MAX_SAMPLES; }

// samples: WavHolds(samples).
void WavHeader(uint8_t (&out)[WAV_HEADER], uint32_t samples, uint32_t rate);

// Signed samples to the WAV's unsigned bytes, in place.
void ToWavSamples(int8_t* samples, std::size_t count);

// A header for length samples at rate written to o (the file fails if it
// cannot be). length: WavHolds(length); a length known only at the end is
// written as WAV_MAX_SAMPLES first, and the header again once known.
void PutWavHeader(Output& o, uint64_t length, long rate);
