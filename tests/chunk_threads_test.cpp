// One file's chunks on several threads (-j N with fewer files than N): the
// bytes, the -c line, the previews and the status of -j 1, whatever N, the
// layout, the training and the filter, from a file or a pipe.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "run.h"

namespace {

constexpr std::size_t kChunk = 32768;

Outcome Pack(const std::vector<std::string>& args, const fs::path& dir, const std::function<void()>& inChild = {}) {
    return Run(OMBRISK_PACK_BIN, args, dir, inChild);
}

// A tone whose pitch and loudness wander, with noise: no two chunks alike.
std::vector<uint8_t> Wandering(std::size_t n, unsigned seed) {
    std::vector<uint8_t> v(n);
    uint32_t r = seed;
    double phase = 0;
    for (std::size_t i = 0; i < n; i++) {
        r = r * 1103515245u + 12345u;
        phase += 0.02 + 0.015 * std::sin(i * 0.00011 * seed);
        const double x = 80 * std::sin(phase) * (0.5 + 0.5 * std::sin(i * 0.00003)) + static_cast<int>((r >> 16) % 17) - 8;
        v[i] = static_cast<uint8_t>(static_cast<int8_t>(std::lround(x)));
    }
    return v;
}

// Everything a run leaves: status, both streams, and the files named.
struct Result {
    Outcome o;
    std::vector<std::vector<uint8_t>> files;
};

Result PackWith(const Scratch& s, std::vector<std::string> args, const std::vector<std::string>& files,
                const std::function<void()>& inChild = {}) {
    for (const std::string& f : files) fs::remove(s / f);
    Result r{Pack(args, s.dir(), inChild), {}};
    for (const std::string& f : files) r.files.push_back(fs::exists(s / f) ? ReadFile(s / f) : std::vector<uint8_t>{});
    return r;
}

void ExpectSame(const Result& got, const Result& one, const std::string& what) {
    EXPECT_EQ(got.o.status, one.o.status) << what << ": " << got.o.err;
    EXPECT_EQ(got.o.out, one.o.out) << what;
    EXPECT_EQ(got.o.err, one.o.err) << what;
    for (std::size_t i = 0; i < one.files.size(); i++) {
        EXPECT_FALSE(one.files[i].empty()) << what << ": file " << i;
        EXPECT_TRUE(got.files[i] == one.files[i]) << what << ": file " << i << " differs from -j 1's";
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t kChunks = 9;  // a sanitizer watches every access, at ten or twenty times the cost
#else
constexpr std::size_t kChunks = 37;
#endif

#ifdef _WIN32
const char* const kJobs[] = {"3", "8"};  // a process start under wine takes a good part of a second
#else
const char* const kJobs[] = {"2", "3", "8", "64"};
#endif

// A file of many chunks and a short last one, every training of the
// refined kind, both layouts, the filter on and off, a count of threads
// below, at and above the chunks, with the -c line and a preview of either kind.
TEST(ChunkThreads, SameBytesAsOneThread) {
    Scratch s;
    WriteFile(s / "in.sam", Wandering(kChunks * kChunk + 1234, 3));
    const std::vector<std::string> files{"out", "preview"};
    for (const char* effort : {"1", "2", "3"})
        for (const char* layout : {"straight", "interleaved"})
            for (bool filter : {false, true}) {
                if (std::string(effort) == "3" && filter) continue;  // the slowest: half its cases
                const char* preview = filter ? "--wav" : "--sap";
                std::vector<std::string> args{"in.sam", "-q", "-c", "-o", "out", preview, "preview",
                                              std::string("--effort=") + effort, std::string("--layout=") + layout};
                if (filter) args.push_back("--filter");
                auto with = [&](const char* jobs) {
                    std::vector<std::string> a = args;
                    a.insert(a.end(), {"-j", jobs});
                    return a;
                };
                const Result one = PackWith(s, with("1"), files);
                ASSERT_EQ(one.o.status, 0) << one.o.err;
                for (const char* jobs : kJobs) {
                    const std::string what = std::string("effort ") + effort + ", " + layout + (filter ? ", filter" : "") + ", -j " + jobs;
                    ExpectSame(PackWith(s, with(jobs), files), one, what);
                }
            }
}

TEST(ChunkThreads, FromAPipe) {
    OMBRISK_POSIX_ONLY("a pipe fed by a forked child");
#ifndef _WIN32
    Scratch s;
    const std::vector<uint8_t> sample = Wandering(kChunks * kChunk + 77, 5);
    WriteFile(s / "in.sam", sample);
    for (const char* f : {"--effort=2", "--filter"}) {
        const std::vector<std::string> files{"out.vcs", "out.wav"};
        const Result one = PackWith(s, {"in.sam", "-q", "-c", "-o", "out.vcs", "--wav", "out.wav", f}, files);
        ASSERT_EQ(one.o.status, 0) << one.o.err;
        for (const char* jobs : {"2", "8"})
            ExpectSame(PackWith(s, {"-", "-q", "-c", "-o", "out.vcs", "--wav", "out.wav", f, "-j", jobs}, files, FromPipe(sample)),
                       one, std::string("a pipe, ") + f + ", -j " + jobs);
    }
#endif
}

// The classic training's generator runs through every chunk: it stays on
// one thread, with the bytes of -j 1.
TEST(ChunkThreads, ClassicStaysInOrder) {
    Scratch s;
    WriteFile(s / "in.sam", Wandering(5 * kChunk + 99, 7));
    const std::vector<std::string> files{"out.vcs"};
    const Result one = PackWith(s, {"in.sam", "-q", "-o", "out.vcs", "--classic", "--filter"}, files);
    ASSERT_EQ(one.o.status, 0) << one.o.err;
    ExpectSame(PackWith(s, {"in.sam", "-q", "-o", "out.vcs", "--classic", "--filter", "-j", "8"}, files), one, "--classic -j 8");
}

// Fewer files than jobs: the spare jobs go to the files' chunks, and each
// file is still -j 1's. The gate holds a file back as it does on one thread.
TEST(ChunkThreads, SeveralFilesShareTheJobs) {
    Scratch s;
    WriteFile(s / "a.sam", Wandering(6 * kChunk + 5, 11));
    WriteFile(s / "b.sam", Wandering(4 * kChunk, 13));
    WriteFile(s / "c.sam", Wandering(3 * kChunk + 8000, 17));
    const std::vector<std::string> files{"a.vcs", "b.vcs", "c.vcs"};
    const Result one = PackWith(s, {"-q", "a.sam", "b.sam", "c.sam", "--filter"}, files);
    ASSERT_EQ(one.o.status, 0) << one.o.err;
    for (const char* jobs : {"2", "5", "16"}) {
        const Result got = PackWith(s, {"-q", "a.sam", "b.sam", "c.sam", "--filter", "-j", jobs}, files);
        EXPECT_EQ(got.o.status, 0) << got.o.err;
        for (std::size_t i = 0; i < files.size(); i++)
            EXPECT_TRUE(got.files[i] == one.files[i]) << files[i] << ", -j " << jobs;
    }
    // A gate no packing reaches: the same refusal and status on any number of threads.
    const Result gated = PackWith(s, {"a.sam", "-q", "--min-snr=99"}, {"a.vcs"});
    EXPECT_EQ(gated.o.status, 3) << gated.o.err;
    const Result gatedMany = PackWith(s, {"a.sam", "-q", "--min-snr=99", "-j", "6"}, {"a.vcs"});
    EXPECT_EQ(gatedMany.o.status, gated.o.status);
    EXPECT_EQ(gatedMany.o.err, gated.o.err);
    EXPECT_FALSE(fs::exists(s / "a.vcs"));
}

}  // namespace
