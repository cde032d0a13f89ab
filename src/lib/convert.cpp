// ombrisk_convert: sound in other sample formats to the encoder's signed
// 8-bit samples. ombrisk-pack converts an audio file's samples with it too,
// so a C caller, the Python module and the tool turn one sound into the same
// bytes.

#pragma GCC visibility push(default)
#include "ombrisk.h"
#pragma GCC visibility pop

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace {

// A sample as a number, full scale at 1.0: integers as exact fractions of a
// power of two, floating point as it is.
inline double Value(int8_t s) { return s / 128.0; }
inline double Value(int16_t s) { return s / 32768.0; }
inline double Value(int32_t s) { return s / 2147483648.0; }
inline double Value(float s) { return s; }
inline double Value(double s) { return s; }

// The sum of a frame's samples with the rounding error of each step kept
// aside (Neumaier's compensation), so that a huge sample and its opposite in
// one frame cancel without swallowing the small ones between them. NaNs are
// left out.
template <typename T>
double FrameSum(const T* frame, std::size_t channels) {
    double sum = 0, lost = 0;
    for (std::size_t c = 0; c < channels; c++) {
        T raw;
        std::memcpy(&raw, frame + c, sizeof raw);  // the caller's buffer need not be aligned
        const double x = Value(raw);
        if (x != x) continue;
        const double t = sum + x;
        if (std::isfinite(t)) lost += std::fabs(sum) >= std::fabs(x) ? (sum - t) + x : (x - t) + sum;
        sum = t;
    }
    return sum + lost;
}

// floor((256 sum + n) / 2n): 128 times the average, plus a half. Integer
// samples are fractions k / 2^(bits-1), so every step here is exact and the
// quotient never lands on the wrong side of a whole number; huge values clip
// here, in floating point, and an infinity of each sign in one frame is no
// number at all: silence.
inline int8_t Round(double sum, std::size_t channels, uint64_t& clipped) {
    const double n = static_cast<double>(channels);
    const double q = std::floor((256 * sum + n) / (2.0 * n));
    clipped += q > 127 || q < -128;
    if (q != q) return 0;
    return q >= 127 ? 127 : q <= -128 ? -128 : static_cast<int8_t>(q);
}

template <typename T>
uint64_t Convert(const void* input, std::size_t frames, std::size_t channels, int8_t* samples) {
    const T* at = static_cast<const T*>(input);
    uint64_t clipped = 0;
    for (std::size_t f = 0; f < frames; f++, at += channels) samples[f] = Round(FrameSum(at, channels), channels, clipped);
    return clipped;
}

template <typename Enum>
std::underlying_type_t<Enum> Raw(const Enum& value) {
    std::underlying_type_t<Enum> raw;
    std::memcpy(&raw, &value, sizeof raw);
    return raw;
}

std::size_t Width(ombrisk_format format) {
    switch (Raw(format)) {
        case OMBRISK_FORMAT_INT8: return 1;
        case OMBRISK_FORMAT_INT16: return 2;
        case OMBRISK_FORMAT_INT32: return 4;
        case OMBRISK_FORMAT_FLOAT32: return sizeof(float);
        case OMBRISK_FORMAT_FLOAT64: return sizeof(double);
    }
    return 0;
}

}  // namespace

extern "C" ombrisk_status ombrisk_convert(ombrisk_format format, const void* input, std::size_t frames,
                                          std::size_t channels, int8_t* samples, std::size_t capacity,
                                          uint64_t* clipped) {
    if (clipped != nullptr) *clipped = 0;
    const std::size_t width = Width(format);
    if (width == 0 || channels == 0) return OMBRISK_ERROR_ARGUMENT;
    if ((input == nullptr || samples == nullptr) && frames > 0) return OMBRISK_ERROR_ARGUMENT;
    if (frames > SIZE_MAX / channels / width) return OMBRISK_ERROR_ARGUMENT;
    if (capacity < frames) return OMBRISK_ERROR_SIZE;
    uint64_t n = 0;
    switch (Raw(format)) {
        case OMBRISK_FORMAT_INT8: n = Convert<int8_t>(input, frames, channels, samples); break;
        case OMBRISK_FORMAT_INT16: n = Convert<int16_t>(input, frames, channels, samples); break;
        case OMBRISK_FORMAT_INT32: n = Convert<int32_t>(input, frames, channels, samples); break;
        case OMBRISK_FORMAT_FLOAT32: n = Convert<float>(input, frames, channels, samples); break;
        case OMBRISK_FORMAT_FLOAT64: n = Convert<double>(input, frames, channels, samples); break;
    }
    if (clipped != nullptr) *clipped = n;
    return OMBRISK_OK;
}
