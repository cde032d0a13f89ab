// The tools' own reader of WAV files, for builds without libsndfile: PCM of
// 8 (unsigned), 16, 24 and 32 bits, IEEE floating point of 32 and 64 bits,
// plain or as WAVE_FORMAT_EXTENSIBLE. Samples come as numbers full scale at
// 1.0, as libsndfile gives them (a 16-bit s as s / 32768, a float as it is),
// so that both routes turn one file into the same 8-bit samples. Anything
// else is refused with the reason, a file of two data chunks too (found
// once the first one's samples are read). The bytes are read once, front to
// back: a pipe does as well as a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Where the bytes come from: up to size bytes into to, fewer only at the
// end; -1 when the read fails (errno tells).
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual long long Read(void* to, std::size_t size) = 0;
};

class WavReader {
public:
    // Reads the header up to the samples. available: the bytes the source
    // holds from its start, or -1 when unknown (a pipe); a data chunk that
    // claims more than there is holds what there is. Returns an empty text,
    // or why the file is refused.
    std::string Start(ByteSource& source, long long available);

    // Up to count frames of Channels() numbers each into out; returns how
    // many, fewer only at the end of the samples or when the read fails,
    // and then why holds the reason (also beside the last frames, for a
    // fault found after them: a second data chunk).
    std::size_t ReadFrames(ByteSource& source, double* out, std::size_t count, std::string& why);

    int Channels() const { return channels_; }
    long Rate() const { return rate_; }
    // Frames in the file when known (available given), else 0.
    uint64_t Frames() const { return frames_; }

private:
    enum class Kind { pcm, ieee };
    Kind kind_ = Kind::pcm;
    int channels_ = 0;
    int bytes_ = 0;  // per sample
    long rate_ = 0;
    uint64_t frames_ = 0;
    uint64_t left_ = 0;  // bytes of samples still to read
    // Once they are read, the chunks after the data chunk are looked at
    // (where it ends within the file), past the data chunk's bytes that
    // are no whole frame and its padding.
    bool lookPast_ = false;
    uint64_t past_ = 0;
    std::string LookPast(ByteSource& source);
    std::vector<uint8_t> block_;
};
