// For every byte value, the positions of its set bits, one a byte from the
// lowest: how the searches turn a mask of candidate codewords into a list
// eight at a time, with no branch on the bits.
#pragma once

#include <array>
#include <cstdint>

namespace ombrisk {

inline constexpr std::array<uint64_t, 256> SET_BITS = [] {
    std::array<uint64_t, 256> at{};
    for (int m = 0; m < 256; m++)
        for (int bit = 0, i = 0; bit < 8; bit++)
            if (m >> bit & 1) at[m] |= static_cast<uint64_t>(bit) << (8 * i++);
    return at;
}();

}  // namespace ombrisk
