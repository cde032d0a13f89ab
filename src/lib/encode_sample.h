// ombrisk_encode's packing of a whole sample, once its arguments are
// checked: chunk after chunk on one encoder, or the chunks spread over
// threads with an encoder each.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/encoder.h"
#include "ombrisk.h"

namespace ombrisk {

// The engine's settings for options in range.
Settings ToSettings(const ombrisk_options& options) noexcept;

// Packs count (> 0) samples into packed, which holds their records, with
// options in range; sets written as ombrisk_encode says.
ombrisk_status EncodeSample(const ombrisk_options& options, const int8_t* samples, std::size_t count,
                            uint8_t* packed, std::size_t& written) noexcept;

// The threads options.threads asks for: itself, or for 0 the cores this
// process may run on.
int ThreadsWanted(int threads) noexcept;

}  // namespace ombrisk
