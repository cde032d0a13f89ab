// The packed record and the sample it decodes to: the constants every layer
// shares.
//
// Packed file (".vce" interleaved vectors, ".vcs" straight vectors), no header:
// one record per chunk of 32768 input samples, in chunk order.
//
//   offset  size  content
//   0       1024  codebook: 256 codewords x 4 signed bytes, codeword k at 4k
//   1024    8192  indices: one unsigned byte per vector, vector n at 1024 + n
//
// Decompressed sample (".sap"), no header: 32768 signed samples per chunk,
// the last chunk's zero completion included.
#pragma once

#include <cstdint>

namespace ombrisk {

constexpr int CHUNK = 32768;          // samples per chunk, bytes per ".sap" block
constexpr int DIM = 4;                // samples per vector, components per codeword
constexpr int VECS = CHUNK / DIM;     // vectors per chunk: 8192
constexpr int WORDS = 256;            // codewords: one index byte addresses them all
constexpr int BOOK = WORDS * DIM;     // codebook bytes per record: 1024
constexpr int RECORD = BOOK + VECS;   // packed bytes per chunk: 9216

// One record's CHUNK samples in sample order: every vector its codeword,
// then the layout undone (interleaved: vector n holds sample n of each
// quarter of the chunk; straight: samples 4n..4n+3). No state, no allocation.
void DecodeRecord(bool interleaved, const uint8_t* record, int8_t* samples) noexcept;

}  // namespace ombrisk
