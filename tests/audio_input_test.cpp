// The 8-bit conversion of every sound the companion tools read, and the
// largest WAV they write.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tools/common/audio_input.h"
#include "tools/common/wav_writer.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Channels averaged and rounded to the nearest 8-bit step, halves upward,
// with clipping; samples full scale at 1.0 (a 16-bit s is s / 32768).
TEST(AudioInput, RoundsTheAverageToEightBits) {
    struct {
        std::vector<double> frame;
        int want;
    } cases[] = {
        {{383 / 32768.0}, 1},               // 16-bit 383 / 256 = 1.496
        {{384 / 32768.0}, 2},               // 1.5: up
        {{-384 / 32768.0}, -1},             // -1.5: up
        {{-385 / 32768.0}, -2},             // -1.504
        {{100 / 128.0}, 100},               // an 8-bit value is exact
        {{INT32_MAX / 2147483648.0}, 127},  // 127.99 would round to 128: clipped
        {{-1.0}, -128},
        {{100 / 128.0, 51 / 128.0}, 76},    // stereo: 75.5
        {{-100 / 128.0, -51 / 128.0}, -75}, // -75.5
        {{1 / 256.0, 1 / 256.0, 1 / 256.0}, 1},     // three channels: 0.5 exactly, up
        {{-1 / 256.0, -1 / 256.0, -1 / 256.0}, 0},  // -0.5
        {{INT32_MAX / 2147483648.0, INT32_MAX / 2147483648.0, INT32_MAX / 2147483648.0}, 127},
        {{5.0}, 127},                       // a float sample at 5.0: clipped
        {{-1.0 - 1 / 2147483648.0}, -128},
        // Far beyond full scale: clipped before any whole number is made.
        {{9.99e8, 9.99e8, 9.99e8}, 127},
        {{-9.99e8, -9.99e8, -9.99e8}, -128},
        {{1e308, 1e308}, 127},              // a sum past the largest double
        {{kInf}, 127},
        {{-kInf}, -128},
        {{kInf, -kInf}, 0},                 // no number at all: silence
        {{kNaN}, 0},                        // NaN is silence
        {{kNaN, 1.0}, 64},                  // and counts as a silent channel
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToSample(c.frame.data(), static_cast<int>(c.frame.size())), c.want)
            << c.frame[0] << " of " << c.frame.size();
}

// The longest WAV keeps every size field exact, the whole file within the
// 32 bits of a RIFF size; one sample more is refused, never cut or wrapped.
TEST(Wav, TheLongestHasEveryFieldExact) {
    EXPECT_TRUE(WavHolds(0xFFFFFFD3u));
    EXPECT_FALSE(WavHolds(0xFFFFFFD4u));
    EXPECT_FALSE(WavHolds(uint64_t{1} << 32));
    uint8_t header[WAV_HEADER];
    WavHeader(header, 0xFFFFFFD3u, 8000);
    EXPECT_EQ(std::vector<uint8_t>(header + 4, header + 8), (std::vector<uint8_t>{0xF7, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(std::vector<uint8_t>(header + 40, header + 44), (std::vector<uint8_t>{0xD3, 0xFF, 0xFF, 0xFF}));
}

}  // namespace
