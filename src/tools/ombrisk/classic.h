// The classic tool's working state: the flags, the file handles and the six
// buffers that every step of a run reads and writes in place (the buffers
// are those of its one encoder), plus the driver steps. The record and the
// ".sap" block are laid out in format/record.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "tools/ombrisk/engine.h"
#include "format/record.h"

using ombrisk::BOOK;
using ombrisk::CHUNK;
using ombrisk::DIM;
using ombrisk::ITERATIONS;
using ombrisk::RECORD;
using ombrisk::VECS;
using ombrisk::WORDS;

// Option flags: 1 on, 0 off; always compared with 1.
extern int enc;      // interleaved layout and ".vce" (off: -e, straight and ".vcs")
extern int filter;   // low-pass before quantizing (off: -l)
extern int savep;    // write the ".sap" file (off: -s)

extern int8_t prevfil;            // low-pass state carried between chunks
extern const char* filename;      // the base name exactly as typed
extern std::FILE* fr;             // the sample
extern std::FILE* fw;             // the packed file
extern std::FILE* fn;             // the ".sap" file, only when savep is 1
extern const char* flag_read;
extern const char* flag_write;
constexpr int MSG = 200;          // error text buffer, at least
extern std::vector<char> msg;     // error text buffer; grows to fit any file name
extern int32_t pack_len;          // index bytes written per record

extern ombrisk::Encoder* encoder;  // the run's one encoder, made by Init

extern int8_t* lbufor;    // CHUNK samples in file order
extern int8_t* bufor;     // the chunk as VECS vectors, vector n at 4n
extern int8_t* bbufor;    // the codebook, codeword k at 4k
extern int16_t* cbufor;   // vectors assigned to each codeword this iteration
extern int32_t* vbufor;   // per codeword and component, the sum of assigned vectors
extern uint8_t* packed;   // the index of every vector, in vector order

// The driver's own state.
extern long chunks;       // chunks in the sample; wide enough for any real file
extern int32_t ilre;      // bytes read for the current chunk
extern int status;        // exit status of a completed run: 0, or -1 if a close failed
extern std::vector<char> filesam, filevcs, filesap;

// Heap allocation used by Init; replaceable so a failing allocation can be tried.
extern void* (*allocate)(std::size_t);

[[noreturn]] void Prompt();
void Init();
void DoIt();

// The per-chunk steps on the encoder's buffers, in the order DoIt runs them.
void LowPass();     // lbufor in place, against prevfil (when filter is 1)
void Encode();      // lbufor -> bufor in enc's layout
void PackBuffer();  // the classic training on bufor, a line per iteration on standard output
void Uncode();      // bufor -> lbufor: the decoding in sample order (SaveChunk, when savep is 1)

// A packed record, in file order: the codebook, then the indices. Every
// encoder writes its records as these blocks.
struct Block {
    const void* data;
    std::size_t size;
};
std::array<Block, 2> RecordBlocks();

// lbufor from ilre on set to zero: the completion of a short last chunk.
void CompleteChunk();

// The steps of DoIt, in the order it runs them.
void MakeNames();
void CountChunks();
void OpenFiles();
void ReadChunk();
void SaveChunk();
void CloseFiles();
