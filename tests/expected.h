// Expected console text and files derived from the rules alone, shared by the
// tests that run the built tool.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "reference.h"

// "ERROR: <text> !!!" and the file messages built on it.
inline std::string ErrorLine(const std::string& text) { return "ERROR: " + text + " !!!\n"; }
inline std::string OpenError(const std::string& name) { return ErrorLine("unable to open file:\n " + name); }
inline std::string WriteError(const std::string& name) { return ErrorLine("unable to write file:\n " + name); }

// A silent sample of the given length, filter on or off. Codeword 0 stays
// (0,0,0,0) and takes every vector, so each of the four iterations reseeds
// codewords 1..255 with four draws each; the record keeps the fourth
// iteration's draws, and the random state runs on into the next chunk. All
// indices are 0 and the ".sap" file is all zeros.
struct Silent {
    std::string console;
    std::vector<uint8_t> packed;
};

inline Silent SilentOutput(std::size_t length) {
    constexpr std::size_t chunk = 32768;
    Silent s;
    ref::Lcg lcg;
    std::size_t chunks = (length + chunk - 1) / chunk;
    s.console = "Quantization in progress:\n";
    for (std::size_t ch = 0; ch < chunks; ch++) {
        std::size_t got = std::min(chunk, length - ch * chunk);
        s.console += "Buffer length: " + std::to_string(got) + " bytes.\n";
        s.console += "I'm packing now chunk number " + std::to_string(ch + 1) + " of " +
                     std::to_string(chunks) + ".\n";
        std::vector<uint8_t> book(1024, 0);
        for (int left = 3; left >= 0; left--) {
            for (int j = 4; j < 1024; j++) book[j] = static_cast<uint8_t>(lcg.Next() * 255 / 32768 - 127);
            s.console += ". " + std::to_string(left) + " iterations to go\t    255\n";
        }
        s.packed.insert(s.packed.end(), book.begin(), book.end());
        s.packed.insert(s.packed.end(), 8192, 0);
    }
    return s;
}
