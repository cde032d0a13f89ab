#include "tools/pack/chunk_pipeline.h"

#include <cstring>
#include <new>
#include <system_error>

namespace pack {

int ChunkPipeline::Start(const ombrisk_options& options, int threads) {
    for (int t = 0; t < threads; t++) {
        ombrisk_encoder* e = nullptr;
        if (ombrisk_encoder_new(&options, &e) != OMBRISK_OK) break;
        encoders.push_back(e);
    }
    // Two chunks a worker: one it packs, one read and waiting for it.
    slots = std::vector<Slot>(2 * encoders.size());
    try {
        for (ombrisk_encoder* e : encoders) workers.emplace_back([this, e] { Work(e); });
    } catch (const std::system_error&) {
        // Fewer threads than asked for: those there are share the chunks.
    } catch (const std::bad_alloc&) {
    }
    const int count = static_cast<int>(workers.size());
    if (count == 0) Stop();
    return count;
}

void ChunkPipeline::Submit(std::size_t got) {
    Slot& s = slots[Index(submitted)];
    s.got = got;
    s.number = submitted;
    s.before = last;
    s.done = false;
    // What the engine carries to the next chunk: a short chunk, the file's
    // last, is completed with zeros.
    last = got == OMBRISK_CHUNK ? s.original[OMBRISK_CHUNK - 1] : 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        submitted++;
    }
    queued.notify_one();
}

const ChunkPipeline::Slot& ChunkPipeline::Oldest() {
    Slot& s = slots[Index(taken)];
    std::unique_lock<std::mutex> lock(mutex);
    packed.wait(lock, [&] { return s.done; });
    return s;
}

void ChunkPipeline::Work(ombrisk_encoder* encoder) {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        queued.wait(lock, [&] { return stopping || started < submitted; });
        if (stopping) return;
        Slot& s = slots[Index(started++)];
        lock.unlock();
        // Neither can fail: a refined encoder, 1 to OMBRISK_CHUNK samples.
        (void)ombrisk_encoder_seek(encoder, s.number, s.before);
        (void)ombrisk_encode_chunk(encoder, s.original, s.got, s.record);
        std::memcpy(s.decoded, ombrisk_encoder_decoded(encoder), OMBRISK_CHUNK);
        lock.lock();
        s.done = true;
        packed.notify_all();
    }
}

void ChunkPipeline::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    queued.notify_all();
    for (std::thread& w : workers) w.join();
    workers.clear();
    for (ombrisk_encoder* e : encoders) ombrisk_encoder_free(e);
    encoders.clear();
    slots.clear();
    slots.shrink_to_fit();
}

}  // namespace pack
