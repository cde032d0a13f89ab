// What a run writes: chunk counts, the packed and ".sap" files byte for byte,
// and every way a file can fail.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include <csignal>

#include <algorithm>
#include <cmath>

#include "expected.h"
#include "reference.h"
#include "run.h"

namespace {

constexpr std::size_t kChunk = 32768;
constexpr std::size_t kRecord = 1024 + 8192;

TEST(SilentSample, ModelRandomSourceOpensAsTheRulesSay) {
    // The silent goldens rest on the model's random source: its draws open with
    // 346 and 130, and the first reseeded codeword is (-125, -126, -42, -119).
    ref::Lcg lcg;
    EXPECT_EQ(lcg.Next(), 346);
    EXPECT_EQ(lcg.Next(), 130);
    ref::Lcg first;
    std::vector<int> word;
    for (int i = 0; i < 4; i++) word.push_back(first.Next() * 255 / 32768 - 127);
    EXPECT_EQ(word, (std::vector<int>{-125, -126, -42, -119}));
}

class ChunkBoundary : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ChunkBoundary, SilentSampleGivesTheRuleBytes) {
    const std::size_t length = GetParam();
    Scratch s;
    WriteFile(s / "song.sam", std::vector<uint8_t>(length, 0));
    Outcome o = Ombrisk({"song"}, s.dir());
    Silent want = SilentOutput(length);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, want.console);
    std::size_t chunks = (length + kChunk - 1) / kChunk;
    std::vector<uint8_t> packed = ReadFile(s / "song.vce");
    EXPECT_EQ(packed.size(), chunks * kRecord);
    EXPECT_TRUE(packed == want.packed);
    EXPECT_TRUE(ReadFile(s / "song.sap") == std::vector<uint8_t>(chunks * kChunk, 0));
}

INSTANTIATE_TEST_SUITE_P(Lengths, ChunkBoundary,
                         ::testing::Values(1, kChunk - 1, kChunk, kChunk + 1, 3 * kChunk),
                         [](const auto& info) { return "bytes" + std::to_string(info.param); });

TEST(EmptySample, IsTooShortAndTouchesNothing) {
    Scratch s;
    WriteFile(s / "song.sam", {});
    WriteFile(s / "song.vce", {1, 2, 3});
    Outcome o = Ombrisk({"song"}, s.dir());
    EXPECT_EQ(o.status, 254);
    EXPECT_EQ(o.out, ErrorLine("File too short!"));
    EXPECT_EQ(Listing(s.dir()), (std::map<std::string, std::intmax_t>{{"song.sam", 0}, {"song.vce", 3}}));
}

// ---- Real signals against the independent model, every option set. ----

std::vector<uint8_t> Tone(std::size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t r = 7;
    for (std::size_t i = 0; i < n; i++) {
        r = r * 1103515245u + 12345u;
        double x = 70 * std::sin(i * 0.031) * std::sin(i * 0.0007) + 25 * std::sin(i * 0.29) +
                   static_cast<int>((r >> 16) % 9) - 4;
        v[i] = static_cast<uint8_t>(static_cast<int8_t>(std::lround(x)));
    }
    return v;
}

std::vector<uint8_t> Noise(std::size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t r = 99;
    for (auto& b : v) b = static_cast<uint8_t>((r = r * 1664525u + 1013904223u) >> 24);
    return v;
}

struct Options {
    bool e, l, s;
};

class AgainstModel : public ::testing::TestWithParam<Options> {};

TEST_P(AgainstModel, FilesAndConsoleAreExact) {
    const Options opt = GetParam();
    std::vector<std::string> args{"song"};
    if (opt.e) args.push_back("-e");
    if (opt.l) args.push_back("-l");
    if (opt.s) args.push_back("-s");
    const std::string packedName = opt.e ? "song.vcs" : "song.vce";
    const std::string otherName = opt.e ? "song.vce" : "song.vcs";

    for (const auto& sample : {Tone(kChunk + 7235), Noise(kChunk + 100)}) {
        Scratch s;
        WriteFile(s / "song.sam", sample);
        WriteFile(s / packedName, std::vector<uint8_t>(5 * kRecord, 0xAA));  // truncated by the run
        WriteFile(s / otherName, {1, 2, 3});                                 // left alone

        ref::Output want = ref::Compress(sample, !opt.e, !opt.l, !opt.s);
        Outcome o = Ombrisk(args, s.dir());
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, want.console);
        std::vector<uint8_t> packed = ReadFile(s / packedName);
        ASSERT_EQ(packed.size(), 2 * kRecord);
        EXPECT_TRUE(packed == want.packed) << "packed file differs";
        EXPECT_EQ(ReadFile(s / otherName), (std::vector<uint8_t>{1, 2, 3}));
        if (opt.s) {
            EXPECT_FALSE(fs::exists(s / "song.sap"));
        } else {
            std::vector<uint8_t> sap = ReadFile(s / "song.sap");
            ASSERT_EQ(sap.size(), 2 * kChunk);
            // The ".sap" file is the decoding of the packed records.
            for (std::size_t ch = 0; ch < 2; ch++) {
                std::vector<int> dec = ref::DecodeRecord(packed.data() + ch * kRecord, !opt.e);
                for (std::size_t i = 0; i < kChunk; i++)
                    ASSERT_EQ(static_cast<int8_t>(sap[ch * kChunk + i]), dec[i]) << ch << " " << i;
            }
        }
        // A second run gives the same files.
        Outcome again = Ombrisk(args, s.dir());
        EXPECT_EQ(again.out, o.out);
        EXPECT_TRUE(ReadFile(s / packedName) == packed);
    }
}

INSTANTIATE_TEST_SUITE_P(AllSets, AgainstModel,
                         ::testing::Values(Options{false, false, false}, Options{true, false, false},
                                           Options{false, true, false}, Options{true, true, false},
                                           Options{false, false, true}, Options{true, true, true}),
                         [](const auto& info) {
                             const Options& o = info.param;
                             std::string n = std::string(o.e ? "e" : "") + (o.l ? "l" : "") + (o.s ? "s" : "");
                             return n.empty() ? std::string("defaults") : n;
                         });

// ---- Files that cannot be opened, read or written. ----

const std::string kFirstChunk = SilentOutput(1).console;

struct Fault {
    const char* what;
    std::vector<std::string> args;
    void (*setup)(const Scratch&);
    std::string out;
    std::map<std::string, std::intmax_t> left;  // the folder afterwards
};

class Faults : public ::testing::TestWithParam<Fault> {};

TEST_P(Faults, EndWithTheirMessage) {
    const Fault& f = GetParam();
    Scratch s;
    f.setup(s);
    if (IsSkipped()) return;
    Outcome o = Ombrisk(f.args, s.dir());
    EXPECT_EQ(o.status, 254) << f.what;
    EXPECT_EQ(o.out, f.out) << f.what;
    EXPECT_EQ(Listing(s.dir()), f.left) << f.what;
}

void Sample(const Scratch& s) { WriteFile(s / "song.sam", {0}); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Faults,
    ::testing::Values(
        Fault{"missing sample", {"song"}, [](const Scratch&) {}, OpenError("song.sam"), {}},
        Fault{"sample is a directory",
              {"song"},
              [](const Scratch& s) { fs::create_directory(s / "song.sam"); },
              OpenError("song.sam"),
              {{"song.sam", -1}}},
        // Endless, and it would never reach an end of file: refused up front.
        Fault{"sample is a link to /dev/zero",
              {"song"},
              [](const Scratch& s) {
                  OMBRISK_POSIX_ONLY("/dev/zero");
                  fs::create_symlink("/dev/zero", s / "song.sam");
              },
              OpenError("song.sam"),
              {{"song.sam", -1}}},
        // Opening it would wait for a writer that never comes.
        Fault{"sample is a FIFO",
              {"song"},
              []([[maybe_unused]] const Scratch& s) {
                  OMBRISK_POSIX_ONLY("a FIFO");
#ifndef _WIN32
                  ASSERT_EQ(mkfifo((s / "song.sam").c_str(), 0600), 0);
#endif
              },
              OpenError("song.sam"),
              {{"song.sam", -1}}},
        Fault{"packed file is a directory",
              {"song"},
              [](const Scratch& s) { Sample(s), fs::create_directory(s / "song.vce"); },
              OpenError("song.vce"),
              {{"song.sam", 1}, {"song.vce", -1}}},
        Fault{"sap file is a directory",
              {"song", "-e"},
              [](const Scratch& s) { Sample(s), fs::create_directory(s / "song.sap"); },
              OpenError("song.sap"),
              {{"song.sam", 1}, {"song.vcs", 0}, {"song.sap", -1}}},
        // An output that is the sample would empty it before it is read.
        Fault{"packed file is a symbolic link to the sample",
              {"song"},
              [](const Scratch& s) {
                  OMBRISK_POSIX_ONLY("a symbolic link");
                  Sample(s), fs::create_symlink("song.sam", s / "song.vce");
              },
              OpenError("song.vce"),
              {{"song.sam", 1}, {"song.vce", 1}}},
        Fault{"packed file is a hard link to the sample",
              {"song", "-s"},
              [](const Scratch& s) { Sample(s), fs::create_hard_link(s / "song.sam", s / "song.vce"); },
              OpenError("song.vce"),
              {{"song.sam", 1}, {"song.vce", 1}}},
        Fault{"sap file is a link to the sample",
              {"song", "-e"},
              [](const Scratch& s) {
                  OMBRISK_POSIX_ONLY("a symbolic link");
                  Sample(s), fs::create_symlink("song.sam", s / "song.sap");
              },
              OpenError("song.sap"),
              {{"song.sam", 1}, {"song.sap", 1}}},
        // Both outputs in one file would interleave their blocks.
        Fault{"sap file is a hard link to the packed file",
              {"song"},
              [](const Scratch& s) {
                  Sample(s), WriteFile(s / "song.vce", {1, 2, 3});
                  fs::create_hard_link(s / "song.vce", s / "song.sap");
              },
              OpenError("song.sap"),
              {{"song.sam", 1}, {"song.vce", 3}, {"song.sap", 3}}},
        Fault{"sap file is a link to the packed file yet to be made",
              {"song"},
              [](const Scratch& s) {
                  OMBRISK_POSIX_ONLY("a symbolic link");
                  Sample(s), fs::create_symlink("song.vce", s / "song.sap");
              },
              OpenError("song.sap"),
              {{"song.sam", 1}, {"song.vce", 0}, {"song.sap", 0}}}),
    [](const ::testing::TestParamInfo<Fault>& info) { return Identifier(info.param.what); });

// A full disk under either output, in every option set that writes it: the
// first chunk is reported, then the write error, status 254.
struct FullDisk {
    std::vector<std::string> options;
    bool sap;  // the ".sap" file is the one on the full disk
};

void PrintTo(const FullDisk& f, std::ostream* os) {
    *os << (f.sap ? "sap" : "packed") << " file full, options";
    for (const std::string& o : f.options) *os << " " << o;
}

class FullDisks : public ::testing::TestWithParam<FullDisk> {};

TEST_P(FullDisks, EndWithTheWriteError) {
    const FullDisk& f = GetParam();
    auto has = [&](const char* o) { return std::find(f.options.begin(), f.options.end(), o) != f.options.end(); };
    const std::string packed = has("-e") ? "song.vcs" : "song.vce";
    const std::string full = f.sap ? "song.sap" : packed;
    OMBRISK_POSIX_ONLY("/dev/full");
    Scratch s;
    Sample(s);
    fs::create_symlink("/dev/full", s / full);
    std::vector<std::string> args{"song"};
    args.insert(args.end(), f.options.begin(), f.options.end());
    Outcome o = Ombrisk(args, s.dir());
    EXPECT_EQ(o.status, 254);
    EXPECT_EQ(o.out, kFirstChunk + WriteError(full));
    // The ".sap" block is written before the record, so a full packed file
    // comes after a whole ".sap" block, and a full ".sap" leaves the packed
    // file empty.
    std::map<std::string, std::intmax_t> left{{"song.sam", 1}, {full, -1}};
    if (f.sap) left[packed] = 0;
    if (!f.sap && !has("-s")) left["song.sap"] = 32768;
    EXPECT_EQ(Listing(s.dir()), left);
}

std::vector<FullDisk> EveryOptionSet() {
    std::vector<FullDisk> cases;
    for (int set = 0; set < 8; set++) {
        std::vector<std::string> options;
        if (set & 1) options.push_back("-e");
        if (set & 2) options.push_back("-l");
        if (set & 4) options.push_back("-s");
        cases.push_back({options, false});
        if (!(set & 4)) cases.push_back({options, true});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryOptionSet, FullDisks, ::testing::ValuesIn(EveryOptionSet()),
                         [](const ::testing::TestParamInfo<FullDisk>& info) {
                             std::string name = info.param.sap ? "sap" : "packed";
                             for (const std::string& o : info.param.options) name += "_" + o.substr(1);
                             return name;
                         });

#ifndef _WIN32  // RLIMIT_FSIZE
// A write that fails part-way, at a chosen offset: the file size limited in
// the child, so that the write fails instead of the signal ending the run.
struct WriteLimit {
    const char* what;
    std::vector<std::string> args;
    std::size_t length;  // of the silent sample
    rlim_t limit;        // bytes any file may hold
    std::string full;    // the file whose write fails
    std::map<std::string, std::intmax_t> left;
};

class WriteLimits : public ::testing::TestWithParam<WriteLimit> {};

TEST_P(WriteLimits, EndWithTheWriteErrorForThatFile) {
    const WriteLimit& w = GetParam();
    Scratch s;
    WriteFile(s / "song.sam", std::vector<uint8_t>(w.length, 0));
    Outcome o = Ombrisk(w.args, s.dir(), [&] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit r{w.limit, w.limit};
        setrlimit(RLIMIT_FSIZE, &r);
    });
    EXPECT_EQ(o.status, 254);
    EXPECT_EQ(o.out, SilentOutput(w.length).console + WriteError(w.full));
    EXPECT_EQ(Listing(s.dir()), w.left);
}

INSTANTIATE_TEST_SUITE_P(
    Offsets, WriteLimits,
    ::testing::Values(
        WriteLimit{"inside the codebook block", {"song", "-s"}, 1, 500, "song.vce", {{"song.sam", 1}, {"song.vce", 500}}},
        // Near its end, where the bytes would wait in a buffer until the close.
        WriteLimit{"inside the index block",
                   {"song", "-s"},
                   1,
                   kRecord - 500,
                   "song.vce",
                   {{"song.sam", 1}, {"song.vce", kRecord - 500}}},
        WriteLimit{"in the second record",
                   {"song", "-s"},
                   kChunk + 1,
                   kRecord + 3000,
                   "song.vce",
                   {{"song.sam", kChunk + 1}, {"song.vce", kRecord + 3000}}},
        WriteLimit{"in the second sap block",
                   {"song"},
                   kChunk + 1,
                   kChunk + 1000,
                   "song.sap",
                   {{"song.sam", kChunk + 1}, {"song.sap", kChunk + 1000}, {"song.vce", kRecord}}}),
    [](const ::testing::TestParamInfo<WriteLimit>& info) { return Identifier(info.param.what); });
#endif

// Run with standard descriptors closed, the files the tool opens would take
// them and the console text would go into the packed file.
TEST(ClosedDescriptors, NeverReceiveTheConsoleText) {
    OMBRISK_POSIX_ONLY("standard descriptors closed in the child");
#ifndef _WIN32
    const std::size_t length = kChunk + 1;
    for (std::vector<int> closed : {std::vector<int>{0, 1}, std::vector<int>{0, 1, 2}}) {
        auto closing = [closed] {
            for (int fd : closed) close(fd);
        };
        Scratch s;
        WriteFile(s / "song.sam", std::vector<uint8_t>(length, 0));
        EXPECT_EQ(Ombrisk({"song"}, s.dir(), closing).status, 0);
        EXPECT_TRUE(ReadFile(s / "song.vce") == SilentOutput(length).packed) << closed.size();
        EXPECT_TRUE(ReadFile(s / "song.sap") == std::vector<uint8_t>(2 * kChunk, 0)) << closed.size();

        // Nor the error text.
        fs::remove(s / "song.sap");
        fs::create_directory(s / "song.sap");
        EXPECT_EQ(Ombrisk({"song"}, s.dir(), closing).status, 254);
        EXPECT_EQ(fs::file_size(s / "song.vce"), 0u) << closed.size();
    }
#endif
}

// Under a tight address-space limit any allocation may fail, the file names'
// as well as the buffers': every limit between the one the tool starts
// under and the one it completes under ends with the memory message.
TEST(MemoryLimit, EveryFailedAllocationEndsWithTheMessage) {
    OMBRISK_POSIX_ONLY("an address-space limit (RLIMIT_AS) set in the child");
#ifndef _WIN32
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than any limit tried";
#endif
    Scratch s;
    Sample(s);
    auto under = [&](rlim_t kib) {
        return Ombrisk({"song", "-s"}, s.dir(), [kib] {
            rlimit r{kib * 1024, kib * 1024};
            setrlimit(RLIMIT_AS, &r);
        });
    };
    rlim_t enough = 1024;
    while (under(enough).status != 0) {
        enough += 256;
        ASSERT_LT(enough, 256u * 1024) << "the tool never completed";
    }
    int failures = 0;
    for (rlim_t kib = enough - 512; kib < enough; kib += 4) {
        fs::remove(s / "song.vce");
        Outcome o = under(kib);
        if (o.status == 127 && o.out.empty()) continue;  // the loader could not map the tool
        if (o.status == 0) {
            EXPECT_EQ(fs::file_size(s / "song.vce"), kRecord) << kib << " KiB";
            continue;
        }
        failures++;
        EXPECT_EQ(o.status, 254) << kib << " KiB";
        EXPECT_EQ(o.out, ErrorLine("memory allocation")) << kib << " KiB";
        EXPECT_FALSE(fs::exists(s / "song.vce")) << kib << " KiB";
    }
    EXPECT_GT(failures, 0) << "no limit tried made an allocation fail";
#endif
}

TEST(LongNames, AreNeverCut) {
    Scratch s;
    // A folder path of over 300 characters: the open message names all of it.
    std::string dir;
    for (int i = 0; i < 4; i++) dir += std::string(80, 'a' + i) + "/";
    fs::create_directories(s / dir);
    Outcome o = Ombrisk({dir + "song"}, s.dir());
    EXPECT_EQ(o.status, 254);
    EXPECT_EQ(o.out, OpenError(dir + "song.sam"));

    // A base name of 250 characters runs like any other.
    std::string name(250, 'n');
    WriteFile(s / (name + ".sam"), {0});
    o = Ombrisk({name, "-s"}, s.dir());
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, kFirstChunk);
    EXPECT_EQ(fs::file_size(s / (name + ".vce")), kRecord);
}

}  // namespace
