/*
 * Expands a record by table lookup, one codeword copied per index byte.
 */
#include "format/record.h"

#include <cstring>

namespace ombrisk {

void DecodeRecord(bool interleaved, const uint8_t* record, int8_t* samples) noexcept {
    constexpr int QUARTER = CHUNK / DIM;
    const int8_t* book = reinterpret_cast<const int8_t*>(record);
    // An index byte is at most 255, so none reaches past the codebook.
    const uint8_t* index = record + BOOK;
    if (interleaved) {
        // Vector 1 fills samples 1, 8193, 16385 and 24577.
        for (int n = 0; n < VECS; n++)
            for (int c = 0; c < DIM; c++) samples[n + QUARTER * c] = book[DIM * index[n] + c];
    } else {
        for (int n = 0; n < VECS; n++) std::memcpy(samples + DIM * n, book + DIM * index[n], DIM);
    }
}

}  // namespace ombrisk
