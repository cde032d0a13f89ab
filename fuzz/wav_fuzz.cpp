// The tools' own WAV reader on arbitrary bytes, whole and as a stream of
// unknown length. Every run must end in a refusal with a reason or in
// frames: the same frames both ways (the stream's are never fewer, a file's
// length only cuts the data short), as many as announced. Where libsndfile is built in and also
// reads the bytes as a WAV of the same shape, the 8-bit samples are its
// samples exactly.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/common/audio_input.h"
#include "tools/common/wav_reader.h"

#ifdef OMBRISK_SNDFILE
#include <sndfile.h>
#endif

namespace {

[[noreturn]] void Broken(const std::string& what) {
    std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
    std::abort();
}

class Memory : public ByteSource {
public:
    Memory(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    long long Read(void* to, std::size_t size) override {
        const std::size_t n = std::min(size, size_ - at_);
        if (n > 0) std::memcpy(to, data_ + at_, n);
        at_ += n;
        return static_cast<long long>(n);
    }
    std::size_t at_ = 0;

private:
    const uint8_t* data_;
    std::size_t size_;
};

struct Decoded {
    std::string why;
    int channels = 0;
    long rate = 0;
    std::vector<int8_t> samples;
};

Decoded Decode(const uint8_t* data, std::size_t size, bool stream) {
    Memory m(data, size);
    WavReader r;
    Decoded d;
    d.why = r.Start(m, stream ? -1 : static_cast<long long>(size));
    if (!d.why.empty()) return d;
    d.channels = r.Channels();
    d.rate = r.Rate();
    if (d.channels < 1 || d.channels > 1024) Broken("channel count " + std::to_string(d.channels));
    std::vector<double> frames(64 * static_cast<std::size_t>(d.channels));
    std::string why;
    std::size_t got;
    while ((got = r.ReadFrames(m, frames.data(), 64, why)) > 0) {
        for (std::size_t i = 0; i < got; i++)
            d.samples.push_back(ToSample(&frames[i * static_cast<std::size_t>(d.channels)], d.channels));
    }
    // Memory never fails a read: a reason here is a refusal found past the
    // samples (a second data chunk), which makes the whole file refused.
    if (!why.empty() && why.rfind("not a WAV file", 0) != 0) Broken("a read from memory failed: " + why);
    if (!why.empty()) {
        d.why = why;
        d.samples.clear();
        return d;
    }
    if (!stream && r.Frames() != d.samples.size()) Broken("the frames announced are not the frames read");
    return d;
}

#ifdef OMBRISK_SNDFILE
struct View {
    const uint8_t* data;
    sf_count_t size, at;
};
sf_count_t Length(void* u) { return static_cast<View*>(u)->size; }
sf_count_t Seek(sf_count_t offset, int whence, void* u) {
    View* v = static_cast<View*>(u);
    const sf_count_t from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? v->at : v->size;
    if (from + offset < 0) return -1;
    v->at = from + offset;
    return v->at;
}
sf_count_t ReadView(void* to, sf_count_t count, void* u) {
    View* v = static_cast<View*>(u);
    if (v->at >= v->size || count <= 0) return 0;
    const sf_count_t n = std::min(count, v->size - v->at);
    std::memcpy(to, v->data + v->at, static_cast<std::size_t>(n));
    v->at += n;
    return n;
}
sf_count_t Tell(void* u) { return static_cast<View*>(u)->at; }
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const Decoded file = Decode(data, size, false);
    const Decoded stream = Decode(data, size, true);
    if (file.why.empty() != stream.why.empty()) Broken("a file and a stream of the same bytes told apart");
    if (!file.why.empty()) return 0;
    if (stream.samples.size() < file.samples.size() ||
        !std::equal(file.samples.begin(), file.samples.end(), stream.samples.begin()))
        Broken("the stream's samples are not the file's");
#ifdef OMBRISK_SNDFILE
    View v{data, static_cast<sf_count_t>(size), 0};
    SF_VIRTUAL_IO io{Length, Seek, ReadView, nullptr, Tell};
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &v);
    if (sf == nullptr) return 0;
    // Compared where libsndfile sees the same shape of file: it reads some
    // headers otherwise, and those are its own (it looks past the samples
    // for more chunks and takes the last data chunk it finds; the tools'
    // reader reads front to back and takes the first).
    int dataTags = 0;
    for (std::size_t i = 0; i + 4 <= size; i++) dataTags += std::memcmp(data + i, "data", 4) == 0;
    const int major = info.format & SF_FORMAT_TYPEMASK;
    if (dataTags == 1 && major == SF_FORMAT_WAV && info.channels == file.channels && info.samplerate == file.rate &&
        static_cast<uint64_t>(info.frames) == file.samples.size()) {
        std::vector<double> frame(static_cast<std::size_t>(info.channels));
        for (std::size_t i = 0; i < file.samples.size(); i++) {
            if (sf_readf_double(sf, frame.data(), 1) != 1) Broken("libsndfile read fewer frames than it announced");
            if (ToSample(frame.data(), info.channels) != file.samples[i])
                Broken("sample " + std::to_string(i) + " differs from libsndfile's");
        }
    }
    sf_close(sf);
#endif
    return 0;
}
