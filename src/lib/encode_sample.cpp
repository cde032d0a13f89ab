// A whole sample's chunks, on one thread or on several. Every thread has an
// encoder of its own and takes the next chunk still to pack; it tells its
// encoder where the chunk lies (its number, the sample before it) and so
// writes the record one encoder fed every chunk before would. Only the
// calling thread calls the progress callback, in the chunks' order.
#include "lib/encode_sample.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

#include "engine/encoder.h"

namespace ombrisk {

namespace {

// The callback is the caller's code: whatever it throws stays here, as a stop.
bool Stops(const ombrisk_options& o, uint64_t done, uint64_t total) noexcept {
    if (o.progress == nullptr) return false;
    try {
        return o.progress(o.user, done, total) != 0;
    } catch (...) {
        return true;
    }
}

// One encoder, every chunk in order.
ombrisk_status EncodeInOrder(const ombrisk_options& o, Encoder& engine, const int8_t* samples, std::size_t count,
                             uint8_t* packed, std::size_t& written) noexcept {
    const uint64_t total = ombrisk_packed_size(count) / OMBRISK_RECORD;
    for (uint64_t done = 0; done < total;) {
        const std::size_t at = static_cast<std::size_t>(done) * OMBRISK_CHUNK;
        const std::size_t n = std::min<std::size_t>(count - at, OMBRISK_CHUNK);
        EncodeChunk(engine, samples + at, n, packed + static_cast<std::size_t>(done) * OMBRISK_RECORD);
        done++;
        written = static_cast<std::size_t>(done) * OMBRISK_RECORD;
        if (Stops(o, done, total)) return OMBRISK_ERROR_ABORTED;
    }
    return OMBRISK_OK;
}

// What the threads packing one sample share.
class Spread {
public:
    Spread(const int8_t* samples, std::size_t count, uint8_t* packed, uint64_t total)
        : samples_(samples), count_(count), packed_(packed), total_(total), finished_(total, 0) {}

    // Packs the next chunks still to pack until none is left or Stop is called.
    void Work(Encoder& engine) noexcept {
        for (;;) {
            if (stop_.load(std::memory_order_relaxed)) return;
            const uint64_t k = next_.fetch_add(1);
            if (k >= total_) return;
            Pack(engine, k);
        }
    }

    // Packs one chunk if any is left; false when none is.
    bool WorkOnce(Encoder& engine) noexcept {
        if (stop_.load(std::memory_order_relaxed)) return false;
        const uint64_t k = next_.fetch_add(1);
        if (k >= total_) return false;
        Pack(engine, k);
        return true;
    }

    // The chunks finished in order from the first; with wait, blocks until
    // that is more than seen (or all).
    uint64_t InOrder(uint64_t seen, bool wait) noexcept {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wait) changed_.wait(lock, [&] { return prefix_ > seen || prefix_ == total_; });
        return prefix_;
    }

    void Stop() noexcept { stop_.store(true, std::memory_order_relaxed); }

private:
    const int8_t* samples_;
    std::size_t count_;
    uint8_t* packed_;
    uint64_t total_;
    std::atomic<uint64_t> next_{0};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<char> finished_;  // by chunk, under mutex_
    uint64_t prefix_ = 0;         // chunks finished from the first on, under mutex_

    void Pack(Encoder& engine, uint64_t k) noexcept {
        const std::size_t at = static_cast<std::size_t>(k) * OMBRISK_CHUNK;
        const std::size_t n = std::min<std::size_t>(count_ - at, OMBRISK_CHUNK);
        StartAt(engine, k, k == 0 ? 0 : samples_[at - 1]);
        EncodeChunk(engine, samples_ + at, n, packed_ + static_cast<std::size_t>(k) * OMBRISK_RECORD);
        bool moved = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_[static_cast<std::size_t>(k)] = 1;
            while (prefix_ < total_ && finished_[static_cast<std::size_t>(prefix_)]) prefix_++, moved = true;
        }
        if (moved) changed_.notify_all();
    }
};

void FreeAll(std::vector<Encoder*>& engines) noexcept {
    for (Encoder* e : engines) FreeEncoder(e);
    engines.clear();
}

// Encoders for every thread, or false (none kept) when memory runs out.
bool MakeEngines(const Settings& settings, int count, std::vector<Encoder*>& engines) noexcept {
    try {
        engines.reserve(static_cast<std::size_t>(count));
        for (int t = 0; t < count; t++) {
            Encoder* e = NewEncoder(settings);
            if (e == nullptr) break;
            engines.push_back(e);
        }
    } catch (...) {
    }
    if (engines.size() == static_cast<std::size_t>(count)) return true;
    FreeAll(engines);
    return false;
}

ombrisk_status EncodeSpread(const ombrisk_options& o, std::vector<Encoder*>& engines, const int8_t* samples,
                            std::size_t count, uint8_t* packed, std::size_t& written) noexcept {
    const uint64_t total = ombrisk_packed_size(count) / OMBRISK_RECORD;
    Spread spread(samples, count, packed, total);
    std::vector<std::thread> threads;
    try {
        threads.reserve(engines.size() - 1);
        for (std::size_t t = 1; t < engines.size(); t++) threads.emplace_back([&spread, e = engines[t]] { spread.Work(*e); });
    } catch (...) {
        // A thread the system refuses (std::system_error) or no memory to
        // start it: the threads there are share its chunks.
    }
    // This thread packs its share and reports each chunk finished in order.
    ombrisk_status status = OMBRISK_OK;
    uint64_t reported = 0;
    bool working = true;
    while (reported < total) {
        if (working) working = spread.WorkOnce(*engines[0]);
        const uint64_t ready = spread.InOrder(reported, !working);
        for (; reported < ready; reported++) {
            written = static_cast<std::size_t>(reported + 1) * OMBRISK_RECORD;
            if (Stops(o, reported + 1, total)) {
                status = OMBRISK_ERROR_ABORTED;
                break;
            }
        }
        if (status != OMBRISK_OK) {
            spread.Stop();
            break;
        }
    }
    for (std::thread& t : threads) t.join();
    return status;
}

}  // namespace

Settings ToSettings(const ombrisk_options& options) noexcept {
    Settings s;
    s.interleaved = options.layout == OMBRISK_INTERLEAVED ? 1 : 0;
    s.filter = options.filter;
    s.effort = options.effort;
    return s;
}

int ThreadsWanted(int threads) noexcept {
    if (threads != 0) return threads;
#ifdef __linux__
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(std::min<unsigned>(cores, 1u << 16)) : 1;
}

ombrisk_status EncodeSample(const ombrisk_options& o, const int8_t* samples, std::size_t count, uint8_t* packed,
                            std::size_t& written) noexcept {
    const Settings settings = ToSettings(o);
    const uint64_t total = ombrisk_packed_size(count) / OMBRISK_RECORD;
    // The classic generator runs through every chunk: one thread.
    const uint64_t wanted = settings.effort == 0 ? 1 : static_cast<uint64_t>(ThreadsWanted(o.threads));
    const int threads = static_cast<int>(std::min(wanted, total));
    std::vector<Encoder*> engines;
    if (!MakeEngines(settings, threads, engines)) return OMBRISK_ERROR_MEMORY;
    const ombrisk_status status = threads == 1 ? EncodeInOrder(o, *engines[0], samples, count, packed, written)
                                               : EncodeSpread(o, engines, samples, count, packed, written);
    FreeAll(engines);
    return status;
}

}  // namespace ombrisk
