// Packed files made by a rule, for the decoder's tests.
#pragma once

#include <cstdint>
#include <vector>

#include "reference.h"

// Record r: codeword k = (k, -k, r - k, k / 2) and the index of vector n is (n * 7 + r) % 256.
inline std::vector<uint8_t> Records(int count) {
    std::vector<uint8_t> file;
    for (int r = 0; r < count; r++) {
        for (int k = 0; k < 256; k++)
            for (int v : {k, -k, r - k, k / 2}) file.push_back(static_cast<uint8_t>(static_cast<int8_t>(v)));
        for (int n = 0; n < 8192; n++) file.push_back(static_cast<uint8_t>((n * 7 + r) % 256));
    }
    return file;
}

// The ".sap" of Records(count) in the interleaved layout, from the rule.
inline std::vector<uint8_t> Decoding(int count) {
    std::vector<uint8_t> file = Records(count), sap;
    for (int r = 0; r < count; r++)
        for (int v : ref::DecodeRecord(file.data() + r * (1024 + 8192), true)) sap.push_back(static_cast<uint8_t>(v));
    return sap;
}
