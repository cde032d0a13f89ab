// What ombrisk-pack reads: raw signed 8-bit samples (a ".sam" in any case,
// or standard input), or any audio file libsndfile reads, its channels
// averaged and rounded to the nearest 8-bit value with clipping. Read chunk
// by chunk, so a file of hours costs what one chunk costs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pack {

// Opens name ("-": standard input). Returns an empty text, or why not.
std::string OpenInput(const std::string& name);

// Up to count samples into out; returns how many, fewer only at the end or
// when the read fails, and then why holds the reason.
std::size_t ReadInput(int8_t* out, std::size_t count, std::string& why);

void CloseInput();

// The input's rate, for a WAV of it (raw input: 0, the caller's choice), and
// its length in samples when known in advance (else 0).
long InputRate();
uint64_t InputLength();

// Rounds the average of channels samples, each full scale at 2^31 (and
// beyond it for floating-point input), to the nearest 8-bit value (halves
// upward), clipped to -128..127.
int8_t ToSample(const int64_t* frame, int channels);

}  // namespace pack
