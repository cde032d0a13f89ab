// ombrisk-pack's input as the encoder gets it: the sound read, converted to
// another rate, given a gain, and rounded to 8 bits, a block at a time.
//
// Without a conversion or a gain the samples are the reader's own 8-bit
// ones, byte for byte. With one, the reader's numbers (channels averaged,
// full scale at 1.0) go through these steps before the rounding:
//  - resampling with libsoxr's very-high-quality recipe, on one thread and
//    its plain double-precision engine, so the same input gives the same
//    bytes on every machine; the result has round(n * RATE / rate) samples
//    for n at rate;
//  - a gain: a fixed one, or for normalizing the largest that clips nothing,
//    found by a first pass over the whole sound (a value that is infinite,
//    or past any scale, is left out of that peak, and clips);
//  - the rounding to the nearest 8-bit value, halves upward, clipped to
//    -128..127, and every clipped sample counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/common/audio_input.h"

namespace pack {

struct Treatment {
    long resample = 0;       // the rate to convert to, 0 none
    double gain = 1;         // times each sample
    bool normalize = false;  // gain chosen from the sound's peak instead
};

// Whether this build can resample (it was built with libsoxr).
bool CanResample();

// Loads libsoxr, once before any sound is resampled and before any other
// thread starts; empty, or why it cannot be. libsoxr takes settings from the
// environment that change its bytes (its SIMD engines, its DFT sizes, its
// threads): they are fixed here first.
std::string LoadResampler();
void FixResampler();

// The gain that brings the samples from low to high (low <= 0 <= high) to
// the 8-bit limits, 127 and -128, and no further: 1 for silence.
double NormalizingGain(double low, double high);

// A value, full scale at 1.0, to the nearest 8-bit sample, halves upward;
// clipped counts the samples outside -128..127.
int8_t RoundToSample(double value, uint64_t& clipped);

class Conditioned {
public:
    Conditioned() = default;
    Conditioned(const Conditioned&) = delete;
    Conditioned& operator=(const Conditioned&) = delete;
    ~Conditioned() { Close(); }

    // Opens the sound as AudioInput does; rawRate is raw samples' rate. A
    // normalized sound is read once whole here, for its peak.
    std::string Open(const std::string& name, bool raw, long rawRate, const Treatment& treatment);
    // Up to count samples, fewer only at the end or on an error (then why says).
    std::size_t Read(int8_t* out, std::size_t count, std::string& why);
    void Close();

    // The rate the file states (0 raw samples), the rate of what Read gives,
    // its length when known in advance (else 0), and the samples clipped so far.
    long StatedRate() const { return stated_; }
    long Rate() const { return rate_; }
    uint64_t Length() const;
    uint64_t Clipped() const { return plain_ ? input_.Clipped() : clipped_; }
    // Whether the input had samples that resampling left none of.
    bool ResampledAway() const { return soxr_ != nullptr && frames_ > 0 && given_ == 0; }

private:
    std::string Start();
    std::size_t Pull(double* out, std::size_t count, std::string& why);
    bool Refill(std::string& why);
    uint64_t Left() const;

    std::string name_;
    bool raw_ = false;
    Treatment treatment_;
    AudioInput input_;
    bool plain_ = true;       // the reader's samples as they are
    long stated_ = 0;
    long from_ = 0;           // the input's rate
    long rate_ = 0;           // the output's
    double gain_ = 1;
    bool peakPass_ = false;   // reading for the normalizing gain's peak
    uint64_t clipped_ = 0;
    void* soxr_ = nullptr;    // soxr_t, when converting
    std::vector<double> in_;  // values read, not yet resampled
    std::size_t inAt_ = 0, inHave_ = 0;
    std::vector<double> ready_;  // values ready to give
    std::size_t readyAt_ = 0, readyHave_ = 0;
    bool ended_ = false;      // the input is read to its end
    bool flushed_ = false;    // and the resampler emptied
    uint64_t frames_ = 0;     // input frames read
    uint64_t given_ = 0;      // values given
    std::vector<double> values_;
};

}  // namespace pack
