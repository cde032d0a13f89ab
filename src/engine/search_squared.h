// The nearest codeword by squared error, which is what the refined training
// minimizes: the sum over the four components of the squared difference,
// 0 to 260100, the lowest number winning among equally near codewords.
#pragma once

#include <cstdint>

namespace ombrisk {

struct Encoder;

int NearestSquared(const int8_t* book, const int8_t* vec);

// One pass: nearest[n] for every vector of bufor against bbufor.
void SearchSquaredPlain(Encoder& e);  // NearestSquared, vector by vector: the yardstick
void SearchSquaredFast(Encoder& e);   // the same results: distinct vectors only, by the encoder's kernels

}  // namespace ombrisk
