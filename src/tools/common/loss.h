// How far a decoding is from the original: the signal-to-noise ratio and the
// largest error of one sample, summed chunk by chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct Loss {
    // Sums of squares, in integers: exact, whatever the order or the length.
    uint64_t signal = 0;
    uint64_t noise = 0;
    int largest = 0;  // the largest error, either way

    void Add(const int8_t* original, const int8_t* decoded, std::size_t count);
    // "SNR: 13.98 dB, largest error: 2"; a decoding without error and a
    // silent original, whose ratios are not numbers, say so in words.
    std::string Report() const;
    // The SNR in dB: infinite without error, minus infinity for a silent
    // original decoded with any.
    double Snr() const;
};
