/*
 * Walks the RIFF chunks front to back without seeking, then turns sample bytes into doubles. Start
 * has to accept the header first: it fixes the sample layout and how many bytes are left.
 * Successive ReadFrames calls draw that count down, and once it reaches zero without a fault,
 * LookPast examines what follows. Every call needs the same source, left where the previous call
 * stopped.
 */
#include "tools/common/wav_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr int MAX_CHANNELS = 1024;
constexpr std::size_t BLOCK = 64 * 1024;

uint32_t Le16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }

// Exactly size bytes, or false (at the end, or on a failed read: failed).
bool Exactly(ByteSource& source, void* to, std::size_t size, bool& failed) {
    // A short count is taken as the end, which relies on Read giving fewer bytes nowhere else;
    // failed tells the two cases apart.
    const long long got = source.Read(to, size);
    failed = got < 0;
    return got == static_cast<long long>(size);
}

// Skips size bytes, by reading them: the source may be a pipe.
bool Skip(ByteSource& source, uint64_t size, bool& failed) {
    uint8_t buffer[4096];
    while (size > 0) {
        // Goes by buffers: 10000 bytes are read as 4096, 4096 and 1808.
        const std::size_t step = size < sizeof buffer ? static_cast<std::size_t>(size) : sizeof buffer;
        if (!Exactly(source, buffer, step, failed)) return false;
        size -= step;
    }
    return true;
}

// The tail every WAVE_FORMAT_EXTENSIBLE subformat GUID shares; its first two
// bytes are the plain format tag.
const uint8_t GUID_TAIL[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Takes errno as it stands, so it belongs right after the failed read.
std::string ReadFailed() { return std::string("read failed: ") + std::strerror(errno); }

}  // namespace

// Resets the reader first, so one object can serve several files in turn. After a refusal left_ is
// still 0, and ReadFrames then yields no frames.
std::string WavReader::Start(ByteSource& source, long long available) {
    *this = WavReader{};
    uint8_t riff[12];
    bool failed = false;
    if (!Exactly(source, riff, sizeof riff, failed)) return failed ? ReadFailed() : "not a WAV file: ends in its header";
    if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return "not a WAV file (no RIFF WAVE header)";
    // Bytes consumed so far, kept in step with each read so that the data chunk can be measured
    // against available.
    long long at = 12;
    bool haveFormat = false;
    for (;;) {
        uint8_t chunk[8];
        if (!Exactly(source, chunk, sizeof chunk, failed))
            return failed ? ReadFailed() : haveFormat ? "not a WAV file: no data chunk" : "not a WAV file: no fmt chunk";
        at += 8;
        const uint32_t size = Le32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) return "not a WAV file: its data comes before its fmt chunk";
            uint64_t bytes = size;
            // With 1044 bytes available and 44 consumed, a chunk claiming 5000 is cut to 1000. The
            // inner max keeps a negative remainder from becoming a huge unsigned number.
            if (available >= 0) bytes = std::min<uint64_t>(bytes, static_cast<uint64_t>(std::max(0LL, available - at)));
            const uint64_t frame = static_cast<uint64_t>(bytes_) * static_cast<uint64_t>(channels_);
            // Rounds down to whole frames: 1003 bytes at 4 a frame leave 1000. frame is not 0, as
            // haveFormat means both factors were checked.
            left_ = bytes / frame * frame;
            frames_ = available >= 0 ? left_ / frame : 0;
            // Chunks after the samples are looked at once they are read,
            // where the data chunk ends within the file.
            lookPast_ = bytes == size;
            // What remains of the chunk after the whole frames: for 1003 bytes, 1004 with padding
            // less 1000, so 4.
            past_ = uint64_t{size} + (size & 1) - left_;
            return "";
        }
        // Chunks are padded to an even length, so 5 bytes occupy 6. The sum is made in 64 bits
        // because a size of 0xFFFFFFFF would wrap to 0.
        const uint64_t padded = uint64_t{size} + (size & 1);
        if (std::memcmp(chunk, "fmt ", 4) != 0) {
            if (!Skip(source, padded, failed)) return failed ? ReadFailed() : "not a WAV file: ends inside a chunk";
            at += static_cast<long long>(padded);
            continue;
        }
        if (haveFormat) return "not a WAV file: two fmt chunks";
        // The fields read below need 16 bytes; the upper bound keeps the padded read inside fmt.
        if (size < 16 || size > 4096) return "not a WAV file: a fmt chunk of " + std::to_string(size) + " bytes";
        uint8_t fmt[4096 + 1];
        if (!Exactly(source, fmt, static_cast<std::size_t>(padded), failed))
            return failed ? ReadFailed() : "not a WAV file: ends inside its fmt chunk";
        at += static_cast<long long>(padded);
        uint32_t tag = Le16(fmt);
        const uint32_t channels = Le16(fmt + 2), rate = Le32(fmt + 4), align = Le16(fmt + 12), bits = Le16(fmt + 14);
        if (tag == 0xFFFE) {
            // The GUID fills bytes 24 to 39, hence at least 40.
            if (size < 40 || Le16(fmt + 16) < 22) return "a WAVE_FORMAT_EXTENSIBLE file whose fmt chunk is too short";
            if (std::memcmp(fmt + 26, GUID_TAIL, sizeof GUID_TAIL) != 0)
                return "a WAVE_FORMAT_EXTENSIBLE file of a subformat this tool does not read";
            // From here on the extensible form passes the same checks as the plain one.
            tag = Le16(fmt + 24);
        }
        if (tag == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) {
            kind_ = Kind::pcm;
        } else if (tag == 3 && (bits == 32 || bits == 64)) {
            kind_ = Kind::ieee;
        } else {
            return "a WAV file of a format this tool does not read (format " + std::to_string(tag) + ", " +
                   std::to_string(bits) + " bits): it reads 8, 16, 24 and 32-bit PCM and 32 and 64-bit float";
        }
        if (channels < 1) return "has no channels";
        if (channels > MAX_CHANNELS) return "has " + std::to_string(channels) + " channels, more than " +
                                            std::to_string(MAX_CHANNELS);
        if (rate < 1 || rate > 0x7FFFFFFF) return "a WAV file with a sample rate of " + std::to_string(rate);
        // For example, 2 channels of 16 bits need 4. The limits checked above keep the product far
        // from overflowing.
        if (align != channels * bits / 8) return "a WAV file whose frames are not its channels' samples side by side";
        channels_ = static_cast<int>(channels);
        bytes_ = static_cast<int>(bits / 8);
        rate_ = static_cast<long>(rate);
        haveFormat = true;
    }
}

std::size_t WavReader::ReadFrames(ByteSource& source, double* out, std::size_t count, std::string& why) {
    why.clear();
    const std::size_t frame = static_cast<std::size_t>(bytes_) * static_cast<std::size_t>(channels_);
    // No format has been accepted, and the divisions below need a frame size.
    if (frame == 0) return 0;
    std::size_t done = 0;
    while (done < count && left_ > 0) {
        // As many whole frames as fit in BLOCK: 16384 at 4 bytes each.
        std::size_t want = std::min<std::size_t>(count - done, std::max<std::size_t>(1, BLOCK / frame));
        // Keeps the read from running past the samples into the next chunk.
        want = static_cast<std::size_t>(std::min<uint64_t>(want, left_ / frame));
        block_.resize(want * frame);
        const long long got = source.Read(block_.data(), block_.size());
        if (got < 0) {
            why = ReadFailed();
            left_ = 0;
            break;
        }
        // Whole frames only: 10 bytes at 4 a frame count as 2.
        const std::size_t frames = static_cast<std::size_t>(got) / frame;
        const uint8_t* p = block_.data();
        double* to = out + done * static_cast<std::size_t>(channels_);
        for (std::size_t i = 0; i < frames * static_cast<std::size_t>(channels_); i++, p += bytes_) {
            double x;
            if (kind_ == Kind::ieee && bytes_ == 4) {
                const uint32_t u = Le32(p);
                float f;
                // Copies the bit pattern; a conversion would change the value.
                std::memcpy(&f, &u, sizeof f);
                x = f;
            } else if (kind_ == Kind::ieee) {
                const uint64_t u = Le32(p) | uint64_t{Le32(p + 4)} << 32;
                std::memcpy(&x, &u, sizeof x);
            } else if (bytes_ == 1) {
                // Unsigned with its middle at 128: 0 gives -1, 128 gives 0 and 255 gives
                // 0.9921875.
                x = (p[0] - 128) / 128.0;
            } else if (bytes_ == 2) {
                // The cast restores the sign: 65535 becomes -1.
                x = static_cast<int16_t>(Le16(p)) / 32768.0;
            } else if (bytes_ == 3) {
                // The three bytes go to the top of the word so that their sign bit becomes its
                // sign: FF FF FF gives -256 / 2147483648, which is -1 / 8388608.
                x = static_cast<int32_t>(uint32_t{p[0]} << 8 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 24) / 2147483648.0;
            } else {
                x = static_cast<int32_t>(Le32(p)) / 2147483648.0;
            }
            to[i] = x;
        }
        done += frames;
        if (static_cast<std::size_t>(got) < block_.size()) {
            left_ = 0;  // the file ends early: a frame cut short is dropped
            lookPast_ = false;
            break;
        }
        left_ -= block_.size();
    }
    // An empty data chunk gets here on the first call, with no frames read. A fault found now is
    // returned beside the frames already in out.
    if (left_ == 0 && lookPast_ && why.empty()) why = LookPast(source);
    return done;
}

// The chunks after the samples, to the end: a second data chunk makes the
// file two sounds, and neither is taken for it (libsndfile refuses such a
// file too). A file that ends part way here is read as it is, as one whose
// last chunk claims more than it holds.
std::string WavReader::LookPast(ByteSource& source) {
    // Cleared before reading, so that a later ReadFrames call does not look again.
    lookPast_ = false;
    bool failed = false;
    if (!Skip(source, past_, failed)) return failed ? ReadFailed() : "";
    for (;;) {
        uint8_t chunk[8];
        if (!Exactly(source, chunk, sizeof chunk, failed)) return failed ? ReadFailed() : "";
        if (std::memcmp(chunk, "data", 4) == 0) return "not a WAV file: two data chunks";
        const uint32_t size = Le32(chunk + 4);
        if (!Skip(source, uint64_t{size} + (size & 1), failed)) return failed ? ReadFailed() : "";
    }
}
