// The engine's one entry: an encoder holds every piece of state a file's
// chunks share (the buffers, the search tables, the classic generator, the
// filter), so distinct encoders can run at once on distinct threads, and a
// record decodes with no state at all. Nothing here prints, exits, aborts or
// throws; the one failure, memory, comes back as a null encoder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/record.h"

namespace ombrisk {

// How a file is packed. effort 0 is the classic training (byte for byte
// ombrisk's records); 1 to 3 the refined one, harder at each step.
struct Settings {
    int interleaved = 0;  // 1: vector n takes sample n of each quarter of the chunk; 0: samples 4n..4n+3
    int filter = 0;       // 1: the low-pass before quantizing, its state carried from chunk to chunk
    int effort = 2;
};

struct Encoder;

// nullptr when memory runs out (or the settings are out of range).
Encoder* NewEncoder(const Settings& settings) noexcept;
void FreeEncoder(Encoder* encoder) noexcept;  // nullptr is fine

// One chunk of a file: count 1..CHUNK samples (fewer only for the file's
// last, completed with zeros), one record out: the same record the tools
// write for that chunk, given the chunks before it went through the same
// encoder (the classic generator starts at state 1 in a new encoder, the
// filter's state is carried, the refined training is seeded from the number
// of chunks encoded before).
void EncodeChunk(Encoder& encoder, const int8_t* samples, std::size_t count, uint8_t* record) noexcept;

// Sets what the chunks before a file's chunk number `chunk` leave to it, as
// if they had gone through this encoder: their count (the refined
// training's seed) and before, the last raw sample of chunk - 1 (the
// filter's state; 0 for chunk 0). The classic generator is not touched: it
// runs through every chunk before, so only the refined training can start
// anywhere.
void StartAt(Encoder& encoder, uint64_t chunk, int8_t before) noexcept;

// The last chunk's decoding in sample order (a ".sap" block), valid after
// EncodeChunk until the next one.
const int8_t* Decoded(const Encoder& encoder) noexcept;

// The effort it was made with.
int EffortOf(const Encoder& encoder) noexcept;

// How many chunks the encoder has encoded.
uint64_t ChunksEncoded(const Encoder& encoder) noexcept;

// DecodeRecord (format/record.h) turns a record back into its CHUNK samples
// in sample order with no encoder: it allocates nothing and may run on any
// number of threads at once.

}  // namespace ombrisk
