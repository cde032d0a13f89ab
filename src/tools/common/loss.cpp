/*
 * Accumulates squared sums and the peak error over successive Add calls, without resetting them.
 * Report and Snr read the totals and test noise before signal, so silence decoded exactly counts
 * as error-free.
 */
#include "tools/common/loss.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

void Loss::Add(const int8_t* original, const int8_t* decoded, std::size_t count) {
    for (std::size_t i = 0; i < count; i++) {
        // The int8_t operands widen to int: 127 against -128 gives e = 255, whose square, 65025,
        // still fits.
        const int x = original[i], e = x - decoded[i];
        signal += static_cast<uint64_t>(x * x);
        noise += static_cast<uint64_t>(e * e);
        if (std::abs(e) > largest) largest = std::abs(e);
    }
}

std::string Loss::Report() const {
    char line[96];
    if (noise == 0)
        std::snprintf(line, sizeof line, "SNR: inf dB (no error), largest error: 0");
    else if (signal == 0)
        std::snprintf(line, sizeof line, "SNR: none (the sample is silent), largest error: %d", largest);
    else
        std::snprintf(line, sizeof line, "SNR: %.2f dB, largest error: %d",
                      10 * std::log10(static_cast<double>(signal) / static_cast<double>(noise)), largest);
    return line;
}

double Loss::Snr() const {
    if (noise == 0) return HUGE_VAL;
    if (signal == 0) return -HUGE_VAL;
    return 10 * std::log10(static_cast<double>(signal) / static_cast<double>(noise));
}
