// What the companion tools read as a sound, ombrisk-pack's input and
// ombrisk-unpack's original alike, so both see the same 8-bit samples:
//  - raw signed 8-bit samples: a ".sam" (in any case), or a stream
//    (standard input, or a name that is no regular file) that does not
//    start with an audio header;
//  - any audio file libsndfile reads, named or a stream (found by its
//    first bytes), its channels averaged and rounded to the nearest
//    8-bit value with clipping; built without libsndfile, the WAV files
//    wav_reader.h reads, converted by the same rule.
// Read a bounded block at a time, so a file of hours or of a thousand
// channels costs what one block costs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/common/wav_reader.h"

// The average of channels samples, each full scale at 1.0 (and beyond it for
// floating-point input), to the nearest 8-bit value (halves upward), clipped
// to -128..127 in floating point; a NaN counts as silence. Exact for every
// integer format.
int8_t ToSample(const double* frame, int channels);
// The same, and whether the value lay outside -128..127 and was clipped.
int8_t ToSample(const double* frame, int channels, bool& clipped);

// The average of channels samples, full scale at 1.0, before any rounding
// (a NaN counts as silence, and so does an infinity of each sign).
double ToValue(const double* frame, int channels);

// The name of the audio format whose header bytes begin with ("RIFF",
// "FORM", ...), or nullptr: raw samples.
const char* AudioHeader(const uint8_t* bytes, std::size_t size);

// The bytes looked at for an audio header: the longest one is 21.
constexpr std::size_t SNIFF_BYTES = 32;
// The most bytes of decoded frames held at once, whatever the channel count.
constexpr std::size_t BLOCK_BYTES = 64 * 1024;

class AudioInput {
public:
    AudioInput() = default;
    AudioInput(const AudioInput&) = delete;
    AudioInput& operator=(const AudioInput&) = delete;
    ~AudioInput() { Close(); }

    // Opens name ("-": standard input); raw reads it as raw samples whatever
    // its name or first bytes. A name that is no regular file (a FIFO,
    // /dev/stdin, a process substitution) is read as standard input is.
    // Returns an empty text, or why not.
    std::string Open(const std::string& name, bool raw);
    // The same for bytes on descriptor fd, read as standard input is.
    std::string OpenStream(int fd, bool raw);

    // Up to count samples into out; returns how many, fewer only at the end
    // or when the read fails, and then why holds the reason. A sound whose
    // length was known ends short of it only when it shrank while being
    // read: that is a failure too.
    std::size_t Read(int8_t* out, std::size_t count, std::string& why);
    // The same as numbers before the rounding to 8 bits, full scale at 1.0
    // (ToValue of each frame; a raw sample s is s / 128). One sound is read
    // either way, not both.
    std::size_t ReadValues(double* out, std::size_t count, std::string& why);

    void Close();

    // The sound's rate (raw samples: 0, the caller's choice), and its length
    // in samples when known in advance (else 0).
    long Rate() const { return rate_; }
    uint64_t Length() const { return length_; }
    // How many samples Read clipped to -128..127 so far.
    uint64_t Clipped() const { return clipped_; }

    // Where libsndfile reads: bytes from base to base + size of fd.
    struct Window {
        int fd = -1;
        int64_t base = 0, size = 0, at = 0;
    };

private:
    std::string OpenUnseekable(const std::string& name);
    std::string OpenAudio(const char* format);
    std::string OpenWav(long long available);
    std::string TakeAudio(void* file, int channels, int rate, int64_t frames);
    std::size_t ReadRaw(int8_t* out, std::size_t count, std::string& why);
    std::size_t ReadFrames(std::size_t count, std::string& why);
    std::size_t FramesPerBlock() const;
    std::size_t Counted(std::size_t got, std::size_t count, std::string& why);

    int fd_ = -1;           // raw samples, or where the audio file's bytes are
    bool ownsFd_ = false;
    std::vector<uint8_t> pending_;  // bytes looked at before raw reading, read first
    std::size_t pendingAt_ = 0;
    void* audio_ = nullptr;  // SNDFILE
    Window window_;
    int spool_ = -1;  // a pipe's audio file, copied where libsndfile can seek
    int channels_ = 1;
    long rate_ = 0;
    uint64_t length_ = 0;
    uint64_t clipped_ = 0;
    uint64_t read_ = 0;  // samples Read or ReadValues gave so far
    std::vector<double> block_;
    std::vector<int8_t> rawBlock_;
    // Without libsndfile: WAV read by the tools' own reader, from the bytes
    // looked at first and then the descriptor's.
    struct Bytes : ByteSource {
        AudioInput* input = nullptr;
        long long Read(void* to, std::size_t size) override;
    };
    WavReader wav_;
    Bytes bytes_;
    bool wavOpen_ = false;
};
