/*
 * Samples come from one of two sources held in file-level state: a stdio stream whose bytes are
 * passed through unchanged, or a libsndfile handle whose frames are scaled to integers and mixed
 * down by ToSample. OpenInput sets one of them, ReadInput then advances it chunk by chunk, and
 * CloseInput clears both. One input is open at a time, and ReadInput tries the stream first.
 */
#include "pack_input.h"

#include <sys/stat.h>

#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli.h"

#ifdef OMBRISK_SNDFILE
#include <sndfile.h>
#endif

namespace pack {

namespace {

std::FILE* raw = nullptr;  // a raw sample, or standard input
// Stays 0 for standard input and for a .sam that is not a regular file, such as a FIFO, whose size
// says nothing about its data.
uint64_t rawLength = 0;
#ifdef OMBRISK_SNDFILE
SNDFILE* audio = nullptr;
SF_INFO info;
std::vector<double> frames;
std::vector<int64_t> scaled;
#endif

bool IsRawName(const std::string& name) { return Extension(name) == ".sam"; }

}  // namespace

int8_t ToSample(const int64_t* frame, int channels) {
    int64_t sum = 0;
    for (int c = 0; c < channels; c++) sum += frame[c];
    // floor((2 sum + d) / 2d), d = channels * 2^24: one 8-bit step.
    const int64_t d = static_cast<int64_t>(channels) << 24;
    const int64_t num = 2 * sum + d, den = 2 * d;
    // Division truncates toward zero, so negatives are rounded away from it to get a floor. In
    // mono, 2^23 (half a step) gives num = den and q = 1, while -2^23 gives num = 0 and q = 0.
    int64_t q = num >= 0 ? num / den : -((-num + den - 1) / den);
    return static_cast<int8_t>(q < -128 ? -128 : q > 127 ? 127 : q);
}

std::string OpenInput(const std::string& name) {
    rawLength = 0;
    if (name == "-") {
        raw = stdin;
        return "";
    }
    struct stat st;
    if (stat(name.c_str(), &st) != 0) return errno == ENOENT ? "no such file" : std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "is a directory";
    if (IsRawName(name)) {
        raw = std::fopen(name.c_str(), "rb");
        if (raw == nullptr) return std::string("cannot open: ") + std::strerror(errno);
        if (S_ISREG(st.st_mode)) rawLength = static_cast<uint64_t>(st.st_size);
        return "";
    }
#ifdef OMBRISK_SNDFILE
    std::memset(&info, 0, sizeof info);
    audio = sf_open(name.c_str(), SFM_READ, &info);
    // With no handle to ask, a null one makes libsndfile report the failed open.
    if (audio == nullptr) return std::string("not an audio file this tool reads: ") + sf_strerror(nullptr);
    if (info.channels < 1) {
        sf_close(audio);
        audio = nullptr;
        return "has no channels";
    }
    return "";
#else
    return "not a raw .sam sample, and this build reads no other audio files (built without libsndfile)";
#endif
}

std::size_t ReadInput(int8_t* out, std::size_t count, std::string& why) {
    why.clear();
    if (raw != nullptr) {
        std::size_t got = std::fread(out, 1, count, raw);
        // A short count alone is just the end of input; ferror tells a failure apart.
        if (got < count && std::ferror(raw)) why = std::string("read failed: ") + std::strerror(errno);
        return got;
    }
#ifdef OMBRISK_SNDFILE
    // Read as numbers full scale at 1.0, whatever the file holds: integer
    // samples come as exact fractions of a power of two (a 16-bit s as
    // s / 32768), floating-point ones (a float WAV, Ogg Vorbis) as they are,
    // unscaled. At 2^31 to full scale both become whole numbers again, exact
    // for every integer format.
    const std::size_t channels = static_cast<std::size_t>(info.channels);
    frames.resize(count * channels);
    scaled.resize(count * channels);
    sf_count_t got = sf_readf_double(audio, frames.data(), static_cast<sf_count_t>(count));
    if (got < 0) got = 0;
    if (got < static_cast<sf_count_t>(count) && sf_error(audio) != SF_ERR_NO_ERROR)
        why = std::string("read failed: ") + sf_strerror(audio);
    for (std::size_t i = 0; i < static_cast<std::size_t>(got) * channels; i++) {
        const double x = frames[i];
        // NaN fails x == x and becomes silence. Beyond 1e9 a fixed 2^50, far past full scale,
        // stands in, because llround has no defined result outside its range.
        scaled[i] = x != x ? 0 : x >= 1e9 ? INT64_C(1) << 50 : x <= -1e9 ? -(INT64_C(1) << 50) : std::llround(x * 2147483648.0);
    }
    // Frames are interleaved, so frame i starts at i * channels.
    for (sf_count_t i = 0; i < got; i++) out[i] = ToSample(&scaled[static_cast<std::size_t>(i) * channels], info.channels);
    return static_cast<std::size_t>(got);
#else
    return 0;
#endif
}

void CloseInput() {
    // Standard input was not opened here, so it is only let go.
    if (raw != nullptr && raw != stdin) std::fclose(raw);
    raw = nullptr;
#ifdef OMBRISK_SNDFILE
    if (audio != nullptr) sf_close(audio);
    audio = nullptr;
#endif
}

long InputRate() {
#ifdef OMBRISK_SNDFILE
    if (audio != nullptr) return info.samplerate;
#endif
    return 0;
}

uint64_t InputLength() {
#ifdef OMBRISK_SNDFILE
    if (audio != nullptr) return info.frames > 0 ? static_cast<uint64_t>(info.frames) : 0;
#endif
    return rawLength;
}

}  // namespace pack
