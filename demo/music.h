// The synthesizer's dense mix of instruments (music.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// count samples at 22050 Hz, the same on every run.
std::vector<int8_t> Music(std::size_t count);
