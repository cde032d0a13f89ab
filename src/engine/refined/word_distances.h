// The squared distances of every codeword of a codebook from one word, eight
// codewords at a time in the vectors the compiler has (SSE2, NEON): each
// difference squared in 16 bits (at most 255^2, exact unsigned), the four
// added in 32.
#pragma once

#include <cstdint>
#include <cstring>

#include "format/record.h"

namespace ombrisk {

using BookColumns = int16_t[DIM][WORDS];  // a codebook, component-major

inline void BookToColumns(const int8_t* book, BookColumns& at) {
    for (int k = 0; k < WORDS; k++)
        for (int c = 0; c < DIM; c++) at[c][k] = book[DIM * k + c];
}

inline void DistancesFrom(const BookColumns& at, const int8_t* word, int32_t* d) {
    using Shorts = int16_t __attribute__((vector_size(16)));
    using Squares = uint16_t __attribute__((vector_size(16)));
    using Sums = int32_t __attribute__((vector_size(32)));
    for (int k = 0; k < WORDS; k += 8) {
        Sums sum = {};
        for (int c = 0; c < DIM; c++) {
            Shorts x;
            std::memcpy(&x, &at[c][k], sizeof x);
            // Unsigned, so that the square wraps (it never does, being below 2^16)
            // instead of overflowing a signed lane.
            const Squares e = reinterpret_cast<Squares>(x - static_cast<int16_t>(word[c]));
            sum += __builtin_convertvector(e * e, Sums);
        }
        std::memcpy(d + k, &sum, sizeof sum);
    }
}

}  // namespace ombrisk
