// One file's chunks packed on several threads, each with an encoder of its
// own, and handed back in the file's order. The file's thread reads a chunk
// into a free slot and submits it; the workers pack the submitted chunks in
// turn, each encoder told where its chunk lies (ombrisk_encoder_seek: the
// chunk's number and the sample before it), so the records are the bytes
// one encoder fed every chunk writes. At most twice as many chunks as
// workers are held at once, however long the file.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "ombrisk.h"

namespace pack {

class ChunkPipeline {
public:
    // One chunk's place: what was read, and what its worker made of it.
    struct Slot {
        int8_t original[OMBRISK_CHUNK];  // the chunk as read
        int8_t decoded[OMBRISK_CHUNK];   // its record's decoding, in sample order
        uint8_t record[OMBRISK_RECORD];
        std::size_t got = 0;  // samples read into original
        uint64_t number = 0;  // the chunk's number in its file
        int8_t before = 0;    // the sample before it
        bool done = false;
    };

    ChunkPipeline() = default;
    ~ChunkPipeline() { Stop(); }
    ChunkPipeline(const ChunkPipeline&) = delete;
    ChunkPipeline& operator=(const ChunkPipeline&) = delete;

    // Up to `threads` workers, each with an encoder made from options (the
    // refined training: the classic one runs through every chunk before).
    // The number started: 0 when not even one could be (no memory, no
    // thread), and then nothing is held. Throws std::bad_alloc for the slots.
    int Start(const ombrisk_options& options, int threads);

    bool Full() const { return submitted - taken == slots.size(); }
    bool Empty() const { return submitted == taken; }

    // The free slot the next chunk is read into; not Full().
    int8_t* NextInput() { return slots[Index(submitted)].original; }
    // That chunk read, with got (1 to OMBRISK_CHUNK) samples: to the workers.
    void Submit(std::size_t got);

    // The oldest chunk submitted, once packed; not Empty(). Valid until Release.
    const Slot& Oldest();
    void Release() { taken++; }

    // The workers stopped and joined, the encoders freed; nothing is held.
    void Stop();

private:
    std::vector<Slot> slots;
    std::vector<ombrisk_encoder*> encoders;
    std::vector<std::thread> workers;
    std::mutex mutex;
    std::condition_variable queued, packed;
    uint64_t submitted = 0;  // chunks submitted; the next one's number
    uint64_t started = 0;    // chunks a worker has begun, under mutex
    uint64_t taken = 0;      // chunks handed back and released
    int8_t last = 0;         // the last sample of the chunk submitted last
    bool stopping = false;

    std::size_t Index(uint64_t chunk) const { return static_cast<std::size_t>(chunk % slots.size()); }
    void Work(ombrisk_encoder* encoder);
};

}  // namespace pack
