// What the companion tools read, as a user hands it to them: audio files on
// standard input (a pipe, a file, a file read partway), raw samples that
// only look like audio, floats far past full scale, a thousand channels, a
// WAV preview too long for its header; ombrisk-unpack's standard input,
// --layout and -c with an audio original.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <csignal>
#include <cstring>

#include "records.h"
#include "reference.h"
#include "run.h"
#include "watch.h"

namespace {

constexpr std::size_t kChunk = 32768;

Outcome Pack(const std::vector<std::string>& args, const fs::path& dir, const std::function<void()>& inChild = {}) {
    return Run(OMBRISK_PACK_BIN, args, dir, inChild);
}

// A tone with a little noise, as signed 8-bit samples.
std::vector<int> Tone(std::size_t n) {
    std::vector<int> v(n);
    uint32_t r = 7;
    for (std::size_t i = 0; i < n; i++) {
        r = r * 1103515245u + 12345u;
        v[i] = static_cast<int>(std::lround(90 * std::sin(i * 0.013) * std::sin(i * 0.0007) + 15 * std::sin(i * 0.4))) +
               static_cast<int>((r >> 16) % 7) - 3;
    }
    return v;
}

std::vector<uint8_t> Bytes(const std::vector<int>& samples) {
    std::vector<uint8_t> b;
    for (int s : samples) b.push_back(static_cast<uint8_t>(static_cast<int8_t>(s)));
    return b;
}

void Le(std::vector<uint8_t>& f, uint32_t v, int n) {
    for (int i = 0; i < n; i++) f.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Be(std::vector<uint8_t>& f, uint32_t v, int n) {
    for (int i = n - 1; i >= 0; i--) f.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A RIFF WAVE: format 1 (integer PCM) or 3 (IEEE float), frames of
// `channels` samples of `bits` bits already laid out in data.
std::vector<uint8_t> Wav(int format, int channels, int bits, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> f{'R', 'I', 'F', 'F'};
    Le(f, static_cast<uint32_t>(36 + data.size()), 4);
    for (char c : std::string("WAVEfmt ")) f.push_back(static_cast<uint8_t>(c));
    Le(f, 16, 4), Le(f, static_cast<uint32_t>(format), 2), Le(f, static_cast<uint32_t>(channels), 2), Le(f, 11025, 4);
    Le(f, static_cast<uint32_t>(11025 * channels * bits / 8), 4), Le(f, static_cast<uint32_t>(channels * bits / 8), 2);
    Le(f, static_cast<uint32_t>(bits), 2);
    for (char c : std::string("data")) f.push_back(static_cast<uint8_t>(c));
    Le(f, static_cast<uint32_t>(data.size()), 4);
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

// The tone as an 8-bit mono WAV (unsigned bytes), as a 16-bit stereo WAV
// whose channels average to it exactly, and as a 16-bit big-endian AU.
std::vector<uint8_t> Wav8(const std::vector<int>& tone) {
    std::vector<uint8_t> d;
    for (int x : tone) d.push_back(static_cast<uint8_t>(x + 128));
    return Wav(1, 1, 8, d);
}

std::vector<uint8_t> Wav16Stereo(const std::vector<int>& tone) {
    std::vector<uint8_t> d;
    for (int x : tone) Le(d, static_cast<uint32_t>(x * 256 + 77), 2), Le(d, static_cast<uint32_t>(x * 256 - 77), 2);
    return Wav(1, 2, 16, d);
}

std::vector<uint8_t> Au16(const std::vector<int>& tone) {
    std::vector<uint8_t> f{'.', 's', 'n', 'd'};
    Be(f, 24, 4), Be(f, static_cast<uint32_t>(2 * tone.size()), 4), Be(f, 3, 4), Be(f, 11025, 4), Be(f, 1, 4);
    for (int x : tone) Be(f, static_cast<uint32_t>(x * 256), 2);
    return f;
}

// Standard input for the tool: a regular file read from `skip` bytes in.
std::function<void()> FromFile(const fs::path& path, off_t skip = 0) {
    return [path, skip] {
        int fd = open(path.c_str(), O_RDONLY);
        lseek(fd, skip, SEEK_SET);
        dup2(fd, 0);
        close(fd);
    };
}

enum Route { kPipe, kFile, kFileFrom7 };
const char* const kRoutes[] = {"a pipe", "a file", "a file read from byte 7"};

std::function<void()> Stdin(Route route, const Scratch& s, const std::vector<uint8_t>& bytes) {
    if (route == kPipe) return FromPipe(bytes);
    std::vector<uint8_t> file = bytes;
    if (route == kFileFrom7) file.insert(file.begin(), 7, 'x');
    WriteFile(s / "stdin.bin", file);
    return FromFile(s / "stdin.bin", route == kFileFrom7 ? 7 : 0);
}

TEST(StandardInput, AnAudioFileIsDecodedAsTheSameNamedFile) {
#ifndef OMBRISK_SNDFILE
    GTEST_SKIP() << "built without libsndfile";
#endif
    Scratch s;
    const std::vector<int> tone = Tone(kChunk + 2500);
    WriteFile(s / "tone.sam", Bytes(tone));
    Outcome want = Pack({"tone.sam", "-c"}, s.dir());
    ASSERT_EQ(want.status, 0) << want.err;
    const std::vector<uint8_t> packed = ReadFile(s / "tone.vcs");
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } files[] = {{"8-bit WAV", Wav8(tone)}, {"16-bit stereo WAV", Wav16Stereo(tone)}, {"16-bit AU", Au16(tone)}};
    for (const auto& f : files)
        for (Route route : {kPipe, kFile, kFileFrom7}) {
            fs::remove(s / "out.vcs");
            Outcome o = Pack({"-", "-o", "out.vcs", "-c"}, s.dir(), Stdin(route, s, f.bytes));
            EXPECT_EQ(o.status, 0) << f.name << " through " << kRoutes[route] << ": " << o.err;
            EXPECT_TRUE(ReadFile(s / "out.vcs") == packed) << f.name << " through " << kRoutes[route];
            EXPECT_EQ(o.out, want.out) << f.name << " through " << kRoutes[route];
        }
    // Its preview plays at the file's own rate.
    Outcome o = Pack({"-", "-o", "out.vcs", "-f", "--wav", "p.wav"}, s.dir(), FromPipe(Wav8(tone)));
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<uint8_t> wav = ReadFile(s / "p.wav");
    ASSERT_EQ(wav.size(), 44 + tone.size());
    EXPECT_EQ(wav[24] | wav[25] << 8, 11025);
}

// A piped audio file is copied into a file of no name in $TMPDIR, whichever
// temporaries the system gives: nothing is left there after the run, nor
// when a signal stops it mid-copy.
TEST(StandardInput, ThePipesCopyLeavesNothing) {
#ifndef OMBRISK_SNDFILE
    GTEST_SKIP() << "built without libsndfile";
#endif
    const std::vector<uint8_t> wav = Wav8(Tone(kChunk + 2500));
    for (Temporaries t : {Temporaries::Unnamed, Temporaries::Named})
        for (bool stopped : {false, true}) {
            Scratch s;
            const fs::path tmp = s / "tmp";
            fs::create_directory(tmp);
            ASSERT_EQ(mkfifo((s / "feed").c_str(), 0600), 0);
            const auto inChild = With(t);
            Started run = Start(OMBRISK_PACK_BIN, {"-", "-o", "out.vcs"}, s.dir(), [&] {
                setenv("TMPDIR", tmp.c_str(), 1);
                dup2(open((s / "feed").c_str(), O_RDONLY), 0);
                if (inChild) inChild();
            });
            const int feed = open((s / "feed").c_str(), O_WRONLY);
            const std::size_t first = stopped ? 1000 : wav.size();  // a header and a few samples
            ASSERT_EQ(write(feed, wav.data(), first), static_cast<ssize_t>(first));
            const std::string what = std::string(ToString(t)) + (stopped ? ", stopped" : ", to the end");
            if (stopped) {
                bool copying = false;
                for (auto start = std::chrono::steady_clock::now();
                     !copying && std::chrono::steady_clock::now() - start < std::chrono::seconds(20);)
                    copying = !OpenUnder(run.pid, tmp).empty();
                ASSERT_TRUE(copying) << what;
                kill(run.pid, SIGTERM);
            }
            close(feed);
            int ended = 0;
            const Outcome o = run.Finish(&ended);
            EXPECT_EQ(ended, stopped ? SIGTERM : 0) << what;
            if (!stopped) {
                EXPECT_EQ(o.status, 0) << what << ": " << o.err;
            }
            EXPECT_TRUE(fs::is_empty(tmp)) << what;
        }
}

// Anything without an audio header is raw samples, however short; --raw
// reads even an audio file as raw bytes. Without libsndfile an audio file
// other than WAV on standard input is refused, naming what the build lacks.
TEST(StandardInput, RawSamplesStayRaw) {
    Scratch s;
    const std::vector<uint8_t> wav = Wav8(Tone(3000));
    std::vector<uint8_t> almost = Bytes(Tone(3000));
    std::memcpy(almost.data(), "RIFZ", 4);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<std::string> options;
    } cases[] = {
        {"ten bytes", {1, 2, 3, 250, 5, 6, 7, 8, 9, 10}, {}},
        {"one byte", {200}, {}},
        {"almost a header", almost, {}},
        {"a WAV read with --raw", wav, {"--raw"}},
    };
    for (const auto& c : cases)
        for (Route route : {kPipe, kFile}) {
            WriteFile(s / "same.sam", c.bytes);
            fs::remove(s / "same.vcs");
            ASSERT_EQ(Pack({"same.sam"}, s.dir()).status, 0) << c.what;
            std::vector<std::string> args{"-", "-o", "in.vcs", "-f"};
            args.insert(args.end(), c.options.begin(), c.options.end());
            Outcome o = Pack(args, s.dir(), Stdin(route, s, c.bytes));
            EXPECT_EQ(o.status, 0) << c.what << " through " << kRoutes[route] << ": " << o.err;
            EXPECT_TRUE(ReadFile(s / "in.vcs") == ReadFile(s / "same.vcs")) << c.what << " through " << kRoutes[route];
        }
    // A WAV is read by libsndfile, or without it by the tools' own reader.
    Outcome o = Pack({"-", "-o", "in.vcs", "-f"}, s.dir(), FromPipe(wav));
    EXPECT_EQ(o.status, 0) << o.err;
#ifndef OMBRISK_SNDFILE
    std::vector<uint8_t> aiff = wav;
    std::memcpy(aiff.data(), "FORM", 4);
    o = Pack({"-", "-o", "in.vcs", "-f"}, s.dir(), FromPipe(aiff));
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("-: starts as a FORM file, and this build reads raw samples and WAV only"), std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find("libsndfile1-dev"), std::string::npos) << o.err;
#endif
}

// Float samples far past full scale, or not numbers at all, give the
// nearest 8-bit values (clipped) or silence, in a file and through a pipe.
TEST(AudioFiles, HugeAndNonNumberFloatsClip) {
#ifndef OMBRISK_SNDFILE
    GTEST_SKIP() << "built without libsndfile";
#endif
    const float nan = std::nanf("");
    const struct {
        const char* what;
        std::vector<float> frame;
        int want;
    } cases[] = {
        {"three channels of 9.99e8", {9.99e8f, 9.99e8f, 9.99e8f}, 127},
        {"three channels of -9.99e8", {-9.99e8f, -9.99e8f, -9.99e8f}, -128},
        {"the largest floats", {3.4e38f, 3.4e38f}, 127},
        {"NaN", {nan}, 0},
        {"NaN beside a half", {nan, 0.5f}, 32},
    };
    Scratch s;
    for (const auto& c : cases) {
        std::vector<uint8_t> data;
        for (std::size_t i = 0; i < 5000; i++)
            for (float x : c.frame) {
                uint32_t bits;
                std::memcpy(&bits, &x, 4);
                Le(data, bits, 4);
            }
        const std::vector<uint8_t> wav = Wav(3, static_cast<int>(c.frame.size()), 32, data);
        WriteFile(s / "f.wav", wav);
        WriteFile(s / "want.sam", std::vector<uint8_t>(5000, static_cast<uint8_t>(static_cast<int8_t>(c.want))));
        for (const char* n : {"f.vcs", "want.vcs", "piped.vcs"}) fs::remove(s / n);
        ASSERT_EQ(Pack({"want.sam"}, s.dir()).status, 0);
        Outcome o = Pack({"f.wav", "-c"}, s.dir());
        EXPECT_EQ(o.status, 0) << c.what << ": " << o.err;
        EXPECT_TRUE(ReadFile(s / "f.vcs") == ReadFile(s / "want.vcs")) << c.what;
        o = Pack({"-", "-o", "piped.vcs"}, s.dir(), FromPipe(wav));
        EXPECT_EQ(o.status, 0) << c.what << ": " << o.err;
        EXPECT_TRUE(ReadFile(s / "piped.vcs") == ReadFile(s / "want.vcs")) << c.what;
    }
}

#ifdef OMBRISK_SNDFILE
// Audio files of formats libsndfile seeks in, made by the rules of each
// format: a FLAC of one frame of verbatim 16-bit samples, and a CAF of
// big-endian 16-bit PCM.
uint8_t Crc8(const std::vector<uint8_t>& b, std::size_t from) {
    uint8_t crc = 0;
    for (std::size_t i = from; i < b.size(); i++) {
        crc ^= b[i];
        for (int k = 0; k < 8; k++) crc = static_cast<uint8_t>(crc & 0x80 ? crc << 1 ^ 0x07 : crc << 1);
    }
    return crc;
}

uint16_t Crc16(const std::vector<uint8_t>& b, std::size_t from) {
    uint16_t crc = 0;
    for (std::size_t i = from; i < b.size(); i++) {
        crc ^= static_cast<uint16_t>(b[i] << 8);
        for (int k = 0; k < 8; k++) crc = static_cast<uint16_t>(crc & 0x8000 ? crc << 1 ^ 0x8005 : crc << 1);
    }
    return crc;
}

std::vector<uint8_t> Flac16(const std::vector<int>& samples) {
    const uint32_t n = static_cast<uint32_t>(samples.size());  // 16..65535: one frame
    std::vector<uint8_t> f{'f', 'L', 'a', 'C', 0x80, 0, 0, 34};  // the last block: STREAMINFO
    Be(f, n, 2), Be(f, n, 2), Be(f, 0, 3), Be(f, 0, 3);  // block sizes; frame sizes unknown
    // 20 bits of rate, 3 of channels - 1, 5 of bits - 1, 36 of samples.
    Be(f, 11025u << 12 | 0u << 9 | 15u << 4 | 0u, 4), Be(f, n, 4);
    f.insert(f.end(), 16, 0);  // no MD5
    const std::size_t frame = f.size();
    // Sync, fixed blocks; size-1 in 16 bits after the header, the rate of
    // STREAMINFO; mono, 16 bits; frame 0; then the header's CRC-8.
    f.insert(f.end(), {0xFF, 0xF8, 0x70, 0x08, 0x00});
    Be(f, n - 1, 2);
    f.push_back(Crc8(f, frame));
    f.push_back(0x02);  // a verbatim subframe
    for (int x : samples) Be(f, static_cast<uint32_t>(x), 2);
    Be(f, Crc16(f, frame), 2);
    return f;
}

std::vector<uint8_t> Caf16(const std::vector<int>& samples) {
    std::vector<uint8_t> f{'c', 'a', 'f', 'f', 0, 1, 0, 0, 'd', 'e', 's', 'c'};
    Be(f, 0, 4), Be(f, 32, 4);
    Be(f, 0x40C58880, 4), Be(f, 0, 4);  // 11025.0
    for (char c : std::string("lpcm")) f.push_back(static_cast<uint8_t>(c));
    Be(f, 0, 4), Be(f, 2, 4), Be(f, 1, 4), Be(f, 1, 4), Be(f, 16, 4);  // big-endian integers, 2 bytes a frame
    for (char c : std::string("data")) f.push_back(static_cast<uint8_t>(c));
    Be(f, 0, 4), Be(f, static_cast<uint32_t>(4 + 2 * samples.size()), 4), Be(f, 0, 4);  // no edits, then the samples
    for (int x : samples) Be(f, static_cast<uint32_t>(x), 2);
    return f;
}
#endif

// A process of the tool's own writes bytes into the FIFO at path (opening
// it waits for the tool to open it too), or into a pipe on descriptor fd.
void Feed(int fd, const std::vector<uint8_t>& bytes) {
    if (fork() == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1), dup2(null, 2);
        std::size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
            if (n <= 0) _exit(1);
            at += static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    close(fd);
}

std::function<void()> IntoFifo(const fs::path& path, const std::vector<uint8_t>& bytes) {
    return [path, bytes] {
        if (fork() == 0) {
            const int fd = open(path.c_str(), O_WRONLY);
            if (fd < 0) _exit(1);
            Feed(fd, bytes);
            _exit(0);
        }
    };
}

std::function<void()> PipeOn(int to, const std::vector<uint8_t>& bytes) {
    return [to, bytes] {
        int p[2];
        if (pipe(p) != 0) _exit(126);
        Feed(p[1], bytes);
        if (p[0] != to) dup2(p[0], to), close(p[0]);
    };
}

// An input that cannot seek, however it is named (a FIFO, /dev/stdin on a
// pipe, a process substitution's /dev/fd/N), is read as "-" is: an audio
// file of a format libsndfile seeks in is copied where it can, and gives the
// samples of the same file named, in both tools; raw samples stay raw (a
// build without libsndfile reads raw samples and WAV so too).
TEST(Unseekable, InputsAreReadAsStandardInputIs) {
    Scratch s;
    const std::vector<int> tone = Tone(kChunk + 2500);
    std::vector<int> wide;
    for (int x : tone) wide.push_back(x * 256);  // 16 bits whose 8 are exactly the tone
    WriteFile(s / "tone.sam", Bytes(tone));
    const Outcome want = Pack({"tone.sam", "-c"}, s.dir());
    ASSERT_EQ(want.status, 0) << want.err;
    ASSERT_EQ(want.out.rfind("SNR: ", 0), 0u) << want.out;
    const std::vector<uint8_t> packed = ReadFile(s / "tone.vcs");
    ASSERT_EQ(mkfifo((s / "in.fifo").c_str(), 0600), 0);
    struct File {
        const char* what;
        std::string name;  // of the same bytes in a regular file
        std::vector<uint8_t> bytes;
    };
    std::vector<File> files{{"raw samples", "tone.sam", Bytes(tone)}, {"WAV", "tone.wav", Wav8(tone)}};
#ifdef OMBRISK_SNDFILE
    files.push_back({"FLAC", "tone.flac", Flac16(wide)});
    files.push_back({"CAF", "tone.caf", Caf16(wide)});
#endif
    const struct {
        const char* how;
        std::string name;
        std::function<void()> (*feed)(const Scratch&, const std::vector<uint8_t>&);
    } routes[] = {
        {"a regular file", "", [](const Scratch&, const std::vector<uint8_t>&) { return std::function<void()>{}; }},
        {"a FIFO", "in.fifo", [](const Scratch& s, const std::vector<uint8_t>& b) { return IntoFifo(s / "in.fifo", b); }},
        {"/dev/stdin on a pipe", "/dev/stdin", [](const Scratch&, const std::vector<uint8_t>& b) { return PipeOn(0, b); }},
        {"/dev/fd/3 on a pipe", "/dev/fd/3", [](const Scratch&, const std::vector<uint8_t>& b) { return PipeOn(3, b); }},
    };
    for (const auto& f : files) {
        WriteFile(s / f.name, f.bytes);
        for (const auto& r : routes) {
            SCOPED_TRACE(std::string(f.what) + " through " + r.how);
            const std::string name = r.name.empty() ? f.name : r.name;
            fs::remove(s / "out.vcs");
            Outcome o = Pack({name, "-o", "out.vcs", "-c"}, s.dir(), r.feed(s, f.bytes));
            EXPECT_EQ(o.status, 0) << o.err;
            EXPECT_EQ(o.out, want.out);
            EXPECT_TRUE(ReadFile(s / "out.vcs") == packed);
            o = Unpack({"tone.vcs", "-o", "out.sap", "-f", "-c", name}, s.dir(), r.feed(s, f.bytes));
            EXPECT_EQ(o.status, 0) << o.err;
            EXPECT_EQ(o.out, want.out);
        }
    }
}

// A regular input cut short while it is read (truncated in place by another
// writer) fails, and leaves no output: its end is gone, and what is left
// would pass for the whole. The tool writes into a FIFO that the test drains
// only after the cut, so it waits there a few chunks in.
TEST(Shrinking, AnInputCutWhileReadFails) {
    OMBRISK_POSIX_ONLY("FIFOs");
    const std::vector<int> tone = Tone(20 * kChunk);
    const std::size_t record = Records(1).size();
    const struct {
        const char* program;
        const char* input;
        std::vector<uint8_t> bytes;
        std::size_t cut;  // bytes left
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {OMBRISK_PACK_BIN, "in.sam", Bytes(tone), kChunk + 5, {"in.sam", "-c", "--sap=out.fifo"},
         "ombrisk-pack: in.sam: shrank while being read\n"},
        {OMBRISK_PACK_BIN, "in.wav", Wav16Stereo(tone), 44 + 4 * (kChunk + 5), {"in.wav", "-c", "--sap=out.fifo"},
         "ombrisk-pack: in.wav: shrank while being read\n"},
        {OMBRISK_UNPACK_BIN, "in.vce", Records(20), record, {"-q", "in.vce", "-o", "out.fifo"},
         "ombrisk-unpack: in.vce: shrank while being read\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        Scratch s;
        WriteFile(s / c.input, c.bytes);
        ASSERT_EQ(mkfifo((s / "out.fifo").c_str(), 0600), 0);
        // Both ends held here, so the tool's open never waits for a reader.
        const int fifo = open((s / "out.fifo").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fifo, 0);
        Started run = Start(c.program, c.args, s.dir());
        bool open = false;  // once the FIFO is open the tool waits on it, a few chunks in
        for (auto start = std::chrono::steady_clock::now();
             !open && std::chrono::steady_clock::now() - start < std::chrono::seconds(20);) {
            const std::vector<std::string> files = OpenUnder(run.pid, s.dir());
            // (the input too: the child has the FIFO before it starts the tool)
            open = std::find(files.begin(), files.end(), "out.fifo") != files.end() &&
                   std::find(files.begin(), files.end(), c.input) != files.end();
        }
        EXPECT_TRUE(open);
        fs::resize_file(s / c.input, c.cut);
        std::atomic<bool> ended{false};
        std::thread drain([&] {
            char buf[65536];
            while (!ended)
                if (read(fifo, buf, sizeof buf) <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        Outcome o = run.Finish();
        ended = true;
        drain.join();
        close(fifo);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, c.message);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(Listing(s.dir()).size(), 2u);  // the input and the FIFO
    }
}

// An input named through a symbolic link (relative or absolute, or through
// a link to a link) is the file it leads to: packed, normalized, measured
// and decoded as that file is, in both tools, its outputs named after the
// link beside it.
TEST(Links, AnInputThroughASymbolicLinkIsTheFileItLeadsTo) {
    Scratch s;
    const std::vector<int> tone = Tone(kChunk + 2500);
    WriteFile(s / "tone.sam", Bytes(tone));
    WriteFile(s / "tone.wav", Wav16Stereo(tone));
    fs::create_directories(s / "links");
    fs::create_symlink("../tone.sam", s / "links/l.sam");
    fs::create_symlink("l.sam", s / "links/ll.sam");
    fs::create_symlink(s / "tone.wav", s / "links/l.wav");
    const struct {
        const char* file;
        const char* link;
        const char* packed;  // the link's default output
    } cases[] = {
        {"tone.sam", "links/l.sam", "links/l.vcs"},
        {"tone.sam", "links/ll.sam", "links/ll.vcs"},
        {"tone.wav", "links/l.wav", "links/l.vcs"},
    };
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--normalize"}})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.link) + (options.empty() ? "" : " --normalize"));
            std::vector<std::string> args{c.file, "-c", "-f", "-o", "want.vcs"};
            args.insert(args.end(), options.begin(), options.end());
            const Outcome want = Pack(args, s.dir());
            ASSERT_EQ(want.status, 0) << want.err;
            args = {c.link, "-c"};
            args.insert(args.end(), options.begin(), options.end());
            fs::remove(s / c.packed);
            Outcome o = Pack(args, s.dir());
            EXPECT_EQ(o.status, 0) << o.err;
            EXPECT_EQ(o.out, want.out);
            EXPECT_TRUE(ReadFile(s / c.packed) == ReadFile(s / "want.vcs"));
            EXPECT_TRUE(fs::is_symlink(s / c.link));
            EXPECT_TRUE(ReadFile(s / "tone.sam") == Bytes(tone));
        }
    // The decoder: a packed file through a link, an original through one.
    ASSERT_EQ(Pack({"tone.sam", "-c", "-f", "-o", "want.vcs"}, s.dir()).status, 0);
    fs::create_symlink("../want.vcs", s / "links/p.vcs");
    const Outcome want = Unpack({"want.vcs", "-c", "tone.sam"}, s.dir());
    ASSERT_EQ(want.status, 0) << want.err;
    for (const char* original : {"links/l.sam", "links/ll.sam", "links/l.wav"}) {
        SCOPED_TRACE(original);
        fs::remove(s / "links/p.sap");
        const Outcome o = Unpack({"links/p.vcs", "-c", original}, s.dir());
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, want.out);
        EXPECT_TRUE(ReadFile(s / "links/p.sap") == ReadFile(s / "want.sap"));
    }
}

// The tool's peak memory, for a run whose standard input is /dev/null.
long PeakKiB(const std::vector<std::string>& args, const fs::path& dir) {
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0), dup2(null, 1), dup2(null, 2);
        std::vector<char*> argv{const_cast<char*>(OMBRISK_PACK_BIN)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(OMBRISK_PACK_BIN, argv.data());
        _exit(127);
    }
    int ws = 0;
    rusage use{};
    if (wait4(pid, &ws, 0, &use) != pid || !WIFEXITED(ws) || WEXITSTATUS(ws) != 0) return -1;
    return use.ru_maxrss;
}

// A thousand channels cost what one costs: frames are read a bounded block
// at a time (a whole chunk of 1024 channels of doubles is 256 MiB).
TEST(AudioFiles, ManyChannelsKeepMemoryFlat) {
#ifndef OMBRISK_SNDFILE
    GTEST_SKIP() << "built without libsndfile";
#endif
    Scratch s;
    const std::vector<int> tone = Tone(2000);
    std::vector<uint8_t> data;
    for (int x : tone) data.insert(data.end(), 1024, static_cast<uint8_t>(x + 128));
    WriteFile(s / "wide.wav", Wav(1, 1024, 8, data));
    WriteFile(s / "mono.wav", Wav8(tone));
    const long mono = PeakKiB({"mono.wav"}, s.dir());
    const long wide = PeakKiB({"wide.wav"}, s.dir());
    ASSERT_GT(mono, 0);
    ASSERT_GT(wide, 0);
    EXPECT_LT(wide, mono + 16 * 1024) << "KiB at most, against " << mono << " KiB for one channel";
    EXPECT_TRUE(ReadFile(s / "wide.vcs") == ReadFile(s / "mono.vcs"));
}

// A WAV preview of an input longer than a WAV holds is refused before any
// work when the length is known, named or on standard input: nothing is
// written (the file-size limit stops a run that would start anyway).
TEST(Previews, TooLongForAWavAreRefusedAtOnce) {
    Scratch s;
    const uint64_t longest = 0xFFFFFFFFu - 44;
    {
        int fd = open((s / "big.sam").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(longest + 1)), 0);
        close(fd);
    }
    const auto before = Listing(s.dir());
    auto small = [](std::function<void()> then) {
        return [then] {
            rlimit r{1 << 20, 1 << 20};
            setrlimit(RLIMIT_FSIZE, &r);
            signal(SIGXFSZ, SIG_IGN);
            if (then) then();
        };
    };
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::function<void()> inChild;
    } cases[] = {
        {"named", {"big.sam", "--wav", "p.wav"}, {}},
        {"on standard input", {"-", "-o", "big.vcs", "--wav", "p.wav"}, FromFile(s / "big.sam")},
    };
    for (const auto& c : cases) {
        Outcome o = Pack(c.args, s.dir(), small(c.inChild));
        EXPECT_EQ(o.status, 1) << c.what;
        EXPECT_NE(o.err.find("p.wav: too long for a WAV file: 4294967252 samples or more, at most 4294967251"),
                  std::string::npos)
            << c.what << ": " << o.err;
        EXPECT_EQ(Listing(s.dir()), before) << c.what;
    }
}

// ombrisk-unpack reads packed records from standard input, to standard
// output unless -o says otherwise; a stream's WAV header is written again
// at its end where the output allows it.
TEST(UnpackInput, StandardInput) {
    Scratch s;
    const std::vector<uint8_t> packed = Records(2);
    std::vector<uint8_t> straight, interleaved;
    for (int r = 0; r < 2; r++)
        for (bool il : {false, true})
            for (int v : ref::DecodeRecord(packed.data() + r * (1024 + 8192), il))
                (il ? interleaved : straight).push_back(static_cast<uint8_t>(static_cast<int8_t>(v)));
    std::vector<uint8_t> wav{'R', 'I', 'F', 'F'};
    Le(wav, 36 + 2 * kChunk, 4);
    for (char c : std::string("WAVEfmt ")) wav.push_back(static_cast<uint8_t>(c));
    Le(wav, 16, 4), Le(wav, 1, 2), Le(wav, 1, 2), Le(wav, 8000, 4), Le(wav, 8000, 4), Le(wav, 1, 2), Le(wav, 8, 2);
    for (char c : std::string("data")) wav.push_back(static_cast<uint8_t>(c));
    Le(wav, 2 * kChunk, 4);
    for (uint8_t b : straight) wav.push_back(static_cast<uint8_t>(b + 128));
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::vector<uint8_t> want;  // in out.bin, or on standard output
    } cases[] = {
        {"straight by default", {"-"}, straight},
        {"--layout", {"-", "--layout", "interleaved"}, interleaved},
        {"-n", {"-", "-n", "40000"}, std::vector<uint8_t>(straight.begin(), straight.begin() + 40000)},
        {"a WAV", {"-", "-w", "8000", "-o", "out.bin", "-f"}, wav},
    };
    for (const auto& c : cases)
        for (Route route : {kPipe, kFile, kFileFrom7}) {
            Outcome o = Unpack(c.args, s.dir(), Stdin(route, s, packed));
            EXPECT_EQ(o.status, 0) << c.what << " through " << kRoutes[route] << ": " << o.err;
            const std::vector<uint8_t> got =
                c.args.back() == "-f" ? ReadFile(s / "out.bin") : std::vector<uint8_t>(o.out.begin(), o.out.end());
            EXPECT_TRUE(got == c.want) << c.what << " through " << kRoutes[route];
        }
    std::vector<uint8_t> cut = packed;
    cut.resize(packed.size() - 100);
    Outcome o = Unpack({"-", "-o", "cut.sap"}, s.dir(), FromPipe(cut));
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("-: ends inside a record"), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(s / "cut.sap"));
    // Too short for -n: a file on standard input is measured before any
    // sample is written; a pipe, once it ends.
    for (Route route : {kPipe, kFile}) {
        o = Unpack({"-", "-n", "70000"}, s.dir(), Stdin(route, s, packed));
        EXPECT_EQ(o.status, 1) << kRoutes[route];
        EXPECT_NE(o.err.find("-: decodes to 65536 samples, fewer than the 70000 asked for"), std::string::npos) << o.err;
        EXPECT_EQ(o.out.size(), route == kPipe ? 2 * kChunk : 0u) << kRoutes[route];
    }
}

// --layout decodes any name, over its extension; an unknown extension
// without it fails that file alone.
TEST(UnpackInput, LayoutOverridesTheName) {
    Scratch s;
    const std::vector<uint8_t> packed = Records(1);
    std::vector<uint8_t> straight, interleaved;
    for (bool il : {false, true})
        for (int v : ref::DecodeRecord(packed.data(), il))
            (il ? interleaved : straight).push_back(static_cast<uint8_t>(static_cast<int8_t>(v)));
    for (const char* name : {"a.vce", "b.vcs", "notes.txt", "plain"}) WriteFile(s / name, packed);
    const struct {
        std::vector<std::string> args;
        const char* out;
        const std::vector<uint8_t>& want;
    } cases[] = {
        {{"a.vce", "--layout", "straight"}, "a.sap", straight},
        {{"b.vcs", "--layout=interleaved"}, "b.sap", interleaved},
        {{"notes.txt", "--layout", "interleaved"}, "notes.sap", interleaved},
        {{"plain", "--layout", "straight"}, "plain.sap", straight},
    };
    for (const auto& c : cases) {
        fs::remove(s / c.out);
        Outcome o = Unpack(c.args, s.dir());
        EXPECT_EQ(o.status, 0) << c.args[0] << ": " << o.err;
        EXPECT_TRUE(ReadFile(s / c.out) == c.want) << c.args[0];
    }
    for (const char* out : {"a.sap", "b.sap", "notes.sap"}) fs::remove(s / out);
    Outcome o = Unpack({"a.vce", "notes.txt", "b.vcs"}, s.dir());
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("notes.txt: unknown extension"), std::string::npos) << o.err;
    EXPECT_TRUE(ReadFile(s / "a.sap") == interleaved);
    EXPECT_TRUE(ReadFile(s / "b.sap") == straight);
    EXPECT_FALSE(fs::exists(s / "notes.sap"));
}

// Both tools measure the same sound the same way, whatever file holds it.
TEST(UnpackInput, ComparesWithAnyAudioFileAsThePackerDoes) {
#ifndef OMBRISK_SNDFILE
    GTEST_SKIP() << "built without libsndfile";
#endif
    Scratch s;
    const std::vector<int> tone = Tone(kChunk + 2500);
    WriteFile(s / "tone.sam", Bytes(tone));
    WriteFile(s / "song.wav", Wav16Stereo(tone));
    Outcome packed = Pack({"song.wav", "-c"}, s.dir());
    ASSERT_EQ(packed.status, 0) << packed.err;
    ASSERT_EQ(packed.out.rfind("SNR: ", 0), 0u) << packed.out;
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::function<void()> inChild;
    } cases[] = {
        {"the WAV", {"song.vcs", "-c", "song.wav"}, {}},
        {"its 8-bit samples", {"song.vcs", "-c", "tone.sam"}, {}},
        {"the WAV on standard input", {"song.vcs", "-c", "-"}, FromPipe(Wav16Stereo(tone))},
    };
    for (const auto& c : cases) {
        Outcome o = Unpack(c.args, s.dir(), c.inChild);
        EXPECT_EQ(o.status, 0) << c.what << ": " << o.err;
        EXPECT_EQ(o.out, packed.out) << c.what;
        fs::remove(s / "song.sap");
    }
    // An original longer than the decoding is not what was packed.
    WriteFile(s / "long.wav", Wav8(Tone(2 * kChunk + 1)));
    Outcome o = Unpack({"song.vcs", "-c", "long.wav"}, s.dir());
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("long.wav: longer (65537 samples) than the decoding (65536)"), std::string::npos) << o.err;
    o = Unpack({"song.vcs", "-c", "-"}, s.dir(), FromPipe(Wav8(Tone(2 * kChunk + 1))));
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("-: longer (65537 samples) than the decoding (65536)"), std::string::npos) << o.err;
    // Raw samples through a pipe show their length only as they end.
    o = Unpack({"song.vcs", "-c", "-"}, s.dir(), FromPipe(Bytes(Tone(2 * kChunk + 1))));
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("-: longer than the decoding (65536 samples)"), std::string::npos) << o.err;
    o = Unpack({"song.vcs", "-c", "-"}, s.dir(), FromPipe({}));
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("-: empty file"), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(s / "song.sap"));
}

}  // namespace
