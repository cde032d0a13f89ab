// The companion tools' reader of sounds on arbitrary bytes, handed over as
// standard input is: through a pipe or a file. Every run must end in one of
// three ways: bytes without an audio header read back exactly as raw
// samples; an audio file refused with a reason; or an audio file decoded to
// exactly the frames libsndfile itself reads from the same bytes, each the
// average of its channels rounded to 8 bits and clipped.
//
// Input: byte 0 options (bit 0 through a pipe instead of a file), then the
// bytes of standard input.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/common/audio_input.h"

#ifdef OMBRISK_SNDFILE
#include <sndfile.h>
#endif

namespace {

// A pipe holds this much without a reader; longer inputs go through a file.
constexpr std::size_t PIPE_BYTES = 65536;

[[noreturn]] void Broken(const std::string& what) {
    std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
    std::abort();
}

int Source(const uint8_t* data, std::size_t size, bool piped) {
    if (piped) {
        int p[2];
        if (pipe(p) != 0) Broken("no pipe");
        if (size > 0 && write(p[1], data, size) != static_cast<ssize_t>(size)) Broken("cannot fill the pipe");
        close(p[1]);
        return p[0];
    }
    int fd = memfd_create("stdin", 0);
    if (fd < 0 || (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) || lseek(fd, 0, SEEK_SET) != 0)
        Broken("cannot make the file");
    return fd;
}

#ifdef OMBRISK_SNDFILE
// libsndfile over the bytes in memory, as the reference.
struct Memory {
    const uint8_t* data;
    sf_count_t size, at;
};
sf_count_t MemLength(void* m) { return static_cast<Memory*>(m)->size; }
sf_count_t MemSeek(sf_count_t offset, int whence, void* u) {
    auto* m = static_cast<Memory*>(u);
    const sf_count_t from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->at : m->size;
    if (from + offset < 0 || from + offset > m->size + (sf_count_t{1} << 40)) return -1;
    return m->at = from + offset;
}
sf_count_t MemRead(void* to, sf_count_t count, void* u) {
    auto* m = static_cast<Memory*>(u);
    const sf_count_t n = std::max<sf_count_t>(0, std::min(count, m->size - m->at));
    if (n > 0) std::memcpy(to, m->data + m->at, static_cast<std::size_t>(n));
    m->at += n;
    return n;
}
sf_count_t MemTell(void* m) { return static_cast<Memory*>(m)->at; }

// The rule in long double: 128 times the average plus a half, rounded down,
// clipped; NaN channels are silent, and so is a frame that is no number.
// Near a rounding edge either neighbour is accepted. A frame that cancels
// values beyond 2^20 full scales against each other is past what a long
// double sums exactly: only its range is checked there (the type holds it).
bool Matches(const double* frame, int channels, int8_t got) {
    long double sum = 0;
    bool positive = false, negative = false, huge = false;
    for (int c = 0; c < channels; c++) {
        const double x = frame[c];
        if (std::isnan(x)) continue;
        sum += x;
        positive |= x > 0, negative |= x < 0, huge |= std::fabs(x) > 0x1p20;
    }
    if (huge && positive && negative) return true;
    const long double v = 128 * sum / channels + 0.5L;
    if (std::isnan(v)) return got == 0;
    auto clip = [](long double q) { return q >= 127 ? 127 : q <= -128 ? -128 : static_cast<int>(q); };
    const long double q = std::floor(v);
    return got == clip(q) || (v - q < 1e-9L && got == clip(q - 1)) || (q + 1 - v < 1e-9L && got == clip(q + 1));
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return -1;
    const uint8_t* bytes = data + 1;
    const std::size_t length = size - 1;
    const bool piped = (data[0] & 1) && length <= PIPE_BYTES;
    const int fd = Source(bytes, length, piped);
    AudioInput in;
    const std::string why = in.OpenStream(fd, false);
    const char* format = AudioHeader(bytes, std::min(length, SNIFF_BYTES));
    std::vector<int8_t> got;
    if (why.empty()) {
        std::vector<int8_t> block(4096);
        std::string readWhy;
        std::size_t n;
        while ((n = in.Read(block.data(), block.size(), readWhy)) > 0) got.insert(got.end(), block.begin(), block.begin() + n);
    }
    if (format == nullptr) {
        if (!why.empty()) Broken("raw samples refused: " + why);
        if (got.size() != length || (length > 0 && std::memcmp(got.data(), bytes, length) != 0)) Broken("raw samples changed");
        if (in.Length() != (piped ? 0 : length)) Broken("raw length wrong");
        if (in.Rate() != 0) Broken("raw samples with a rate");
    } else if (why.empty()) {
#ifdef OMBRISK_SNDFILE
        Memory m{bytes, static_cast<sf_count_t>(length), 0};
        SF_VIRTUAL_IO io{MemLength, MemSeek, MemRead, nullptr, MemTell};
        SF_INFO info{};
        SNDFILE* ref = sf_open_virtual(&io, SFM_READ, &info, &m);
        if (ref == nullptr) Broken("opened what libsndfile refuses");
        if (info.channels < 1 || in.Rate() != info.samplerate) Broken("wrong channels or rate");
        if (in.Length() != static_cast<uint64_t>(std::max<sf_count_t>(info.frames, 0))) Broken("length not libsndfile's");
        std::vector<double> frame(static_cast<std::size_t>(info.channels));
        std::size_t frames = 0;
        while (sf_readf_double(ref, frame.data(), 1) == 1) {
            if (frames >= got.size()) Broken("fewer samples than libsndfile reads");
            if (!Matches(frame.data(), info.channels, got[frames])) {
                std::string values;
                for (double x : frame) values += " " + std::to_string(x);
                Broken("frame " + std::to_string(frames) + " converted to " + std::to_string(got[frames]) + ":" + values);
            }
            frames++;
        }
        sf_close(ref);
        if (frames != got.size()) Broken("more samples than libsndfile reads");
#else
        Broken("an audio file read without libsndfile");
#endif
    }
    in.Close();
    close(fd);
    return 0;
}
