#include "tools/common/audio_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ombrisk.h"
#include "tools/common/names.h"
#include "tools/common/output.h"
#include "tools/common/platform.h"

#ifdef OMBRISK_SNDFILE
#include <sndfile.h>

#include <mutex>

namespace {

// libsndfile keeps the last failed open's reason in one place for the whole
// process, and an open that runs out of memory part way does not always
// notice: opens are made one at a time (files are read on several threads
// with -j), and only with room to spare. No file and an empty why: no room.
std::mutex opening;
constexpr std::size_t OPEN_ROOM = std::size_t{4} << 20;

template <typename Open>
SNDFILE* OpenAudioFile(Open open, std::string& why) {
    std::lock_guard<std::mutex> lock(opening);
    void* room = std::malloc(OPEN_ROOM);
    std::free(room);
    if (room == nullptr) return nullptr;
    SNDFILE* file = open();
    if (file == nullptr) why = sf_strerror(nullptr);
    return file;
}

}  // namespace
#endif

#ifndef O_CLOEXEC
#define O_CLOEXEC 0  // Windows: OpenToRead opens descriptors not inherited
#endif

namespace {

// The first bytes of the files libsndfile reads from any source. Raw samples
// could begin the same way by chance; --raw reads such a stream as raw.
struct Magic {
    const char* bytes;
    std::size_t size;
    const char* format;
};
const Magic MAGICS[] = {
    {"RIFF", 4, "RIFF"},  // WAV
    {"RIFX", 4, "RIFX"},  // WAV, big-endian
    {"RF64", 4, "RF64"},
    {"riff", 4, "Wave64"},
    {"FORM", 4, "FORM"},  // AIFF, 8SVX
    {"fLaC", 4, "FLAC"},
    {"OggS", 4, "Ogg"},
    {".snd", 4, "AU"},
    {"dns.", 4, "AU"},    // little-endian
    {"caff", 4, "CAF"},
    {"NIST_1A\n", 8, "NIST"},
    {"Creative Voice File", 19, "VOC"},
    {" paf", 4, "PAF"},
    {"fap ", 4, "PAF"},
    {"2BIT", 4, "AVR"},
    {"PVF1\n", 5, "PVF"},
    {"Extended Instrument: ", 21, "XI"},
    {"MATLAB 5.0", 10, "MAT5"},
    {"ALawSoundFile**", 15, "WVE"},
    {"\x64\xa3\x01\x00", 4, "IRCAM"},
    {"\x64\xa3\x02\x00", 4, "IRCAM"},
    {"\x64\xa3\x03\x00", 4, "IRCAM"},
    {"\x64\xa3\x04\x00", 4, "IRCAM"},
    {"\x00\x01\xa3\x64", 4, "IRCAM"},
    {"\x00\x02\xa3\x64", 4, "IRCAM"},
    {"\x00\x03\xa3\x64", 4, "IRCAM"},
    {"\x00\x04\xa3\x64", 4, "IRCAM"},
    {"ID3", 3, "MPEG"},   // an ID3 tag, then MPEG audio
};

// Up to size bytes, fewer only at the end or on an error (errno tells).
ssize_t ReadFully(int fd, void* to, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, static_cast<char*>(to) + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

bool IsRawName(const std::string& name) { return Extension(name) == ".sam"; }

#ifdef OMBRISK_SNDFILE

// libsndfile's reads over a window of a descriptor, by offset, so the bytes
// already looked at are read again and the descriptor's own offset is left
// alone.
sf_count_t WindowLength(void* user) { return static_cast<AudioInput::Window*>(user)->size; }

sf_count_t WindowSeek(sf_count_t offset, int whence, void* user) {
    auto* w = static_cast<AudioInput::Window*>(user);
    const sf_count_t from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? w->at : w->size;
    if ((offset > 0 && from > SF_COUNT_MAX - offset) || from + offset < 0) return -1;
    w->at = from + offset;
    return w->at;
}

sf_count_t WindowRead(void* to, sf_count_t count, void* user) {
    auto* w = static_cast<AudioInput::Window*>(user);
    if (count <= 0 || w->at >= w->size) return 0;
    const sf_count_t want = std::min(count, w->size - w->at);
    sf_count_t got = 0;
    while (got < want) {
        const ssize_t n = pread(w->fd, static_cast<char*>(to) + got, static_cast<std::size_t>(want - got), w->base + w->at + got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += n;
    }
    w->at += got;
    return got;
}

sf_count_t WindowTell(void* user) { return static_cast<AudioInput::Window*>(user)->at; }

// A file of no name in $TMPDIR (or /tmp): nothing is left of it once closed,
// however the process ends.
int UnnamedFile() {
    const char* env = std::getenv("TMPDIR");
    return OpenScratchFile(env != nullptr && *env != '\0' ? env : "/tmp");
}

#endif

}  // namespace

namespace {

// The sum of a frame's samples with the rounding error of each step kept
// aside (Neumaier's compensation), so that a huge sample and its opposite in
// one frame cancel without swallowing the small ones between them. NaNs are
// left out.
double FrameSum(const double* frame, int channels) {
    double sum = 0, lost = 0;
    for (int c = 0; c < channels; c++) {
        const double x = frame[c];
        if (x != x) continue;
        const double t = sum + x;
        if (std::isfinite(t)) lost += std::fabs(sum) >= std::fabs(x) ? (sum - t) + x : (x - t) + sum;
        sum = t;
    }
    return sum + lost;
}

}  // namespace

int8_t ToSample(const double* frame, int channels, bool& clipped) {
    // libombrisk's conversion, the one its callers get for the same numbers.
    int8_t sample = 0;
    uint64_t over = 0;
    ombrisk_convert(OMBRISK_FORMAT_FLOAT64, frame, 1, static_cast<std::size_t>(channels), &sample, 1, &over);
    clipped = over != 0;
    return sample;
}

int8_t ToSample(const double* frame, int channels) {
    bool clipped;
    return ToSample(frame, channels, clipped);
}

double ToValue(const double* frame, int channels) {
    const double mean = FrameSum(frame, channels) / channels;
    return mean == mean ? mean : 0;
}

const char* AudioHeader(const uint8_t* bytes, std::size_t size) {
    for (const Magic& m : MAGICS)
        if (size >= m.size && std::memcmp(bytes, m.bytes, m.size) == 0) return m.format;
    return nullptr;
}

// libsndfile's file, opened: this input's, with its channels, rate and
// length (frames, when it knows them).
std::string AudioInput::TakeAudio(void* file, int channels, int rate, int64_t frames) {
    audio_ = file;
    if (channels < 1) {
        Close();
        return "has no channels";
    }
    channels_ = channels;
    rate_ = rate;
    length_ = frames > 0 ? static_cast<uint64_t>(frames) : 0;
    return "";
}

std::string AudioInput::Open(const std::string& name, bool raw) {
    Close();
    if (name == "-") return OpenStream(STDIN_FILENO, raw);
    PathKind kind;
    if (const int error = LookUp(name, kind)) return error == ENOENT ? "no such file" : std::strerror(error);
    if (kind.directory) return "is a directory";
    if (!kind.regular && !raw && !IsRawName(name)) return OpenUnseekable(name);
    if (raw || IsRawName(name)) {
        fd_ = OpenToRead(name);
        if (fd_ < 0) return std::string("cannot open: ") + std::strerror(errno);
        ownsFd_ = true;
        if (kind.regular) length_ = kind.size;
        return "";
    }
#ifdef OMBRISK_SNDFILE
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    std::string why;
    SNDFILE* file = OpenAudioFile([&] { return sf_open(name.c_str(), SFM_READ, &info); }, why);
    if (file == nullptr) return why.empty() ? "out of memory" : "not an audio file this tool reads: " + why;
    return TakeAudio(file, info.channels, info.samplerate, info.frames);
#else
    fd_ = OpenToRead(name);
    if (fd_ < 0) return std::string("cannot open: ") + std::strerror(errno);
    ownsFd_ = true;
    pending_.resize(SNIFF_BYTES);
    const ssize_t got = ReadFully(fd_, pending_.data(), SNIFF_BYTES);
    if (got < 0) return std::string("read failed: ") + std::strerror(errno);
    pending_.resize(static_cast<std::size_t>(got));
    const char* format = AudioHeader(pending_.data(), pending_.size());
    if (format == nullptr || std::strcmp(format, "RIFF") != 0)
        return std::string("not a WAV file nor a raw .sam sample, and this build reads no other audio files") +
               " (built without libsndfile)";
    return OpenWav(kind.regular ? static_cast<long long>(kind.size) : -1);
#endif
}

// A FIFO, a device, /dev/stdin on a pipe or a process substitution's
// /dev/fd/N: no length to ask and no seeking back, which libsndfile needs
// for many formats (FLAC and CAF fail outright), so it is read as standard
// input is: an audio file copied where libsndfile can seek, else raw samples.
std::string AudioInput::OpenUnseekable(const std::string& name) {
    const int fd = OpenToRead(name);
    if (fd < 0) return std::string("cannot open: ") + std::strerror(errno);
    const std::string why = OpenStream(fd, false);
    if (fd_ == fd) ownsFd_ = true;
    else close(fd);
    return why;
}

std::string AudioInput::OpenStream(int fd, bool raw) {
    Close();
    fd_ = fd;
    struct stat st;
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const off_t start = regular ? lseek(fd, 0, SEEK_CUR) : -1;
    if (!raw) {
        pending_.resize(SNIFF_BYTES);
        const ssize_t got = ReadFully(fd, pending_.data(), SNIFF_BYTES);
        if (got < 0) return std::string("read failed: ") + std::strerror(errno);
        pending_.resize(static_cast<std::size_t>(got));
        if (const char* format = AudioHeader(pending_.data(), pending_.size())) {
            if (start >= 0) {
                window_.base = start;
                window_.size = st.st_size - start;
            }
            return OpenAudio(format);
        }
    }
    if (start >= 0 && st.st_size > start) length_ = static_cast<uint64_t>(st.st_size - start);
    return "";
}

// Opens the audio file that starts with the bytes in pending_: in place where
// the descriptor is a regular file, else copied into an unnamed file first.
// libsndfile asks for the whole length when it opens a file, and many
// formats seek (WAV and AIFF look past their samples for more chunks, FLAC
// and Ogg go back to the start), which a pipe cannot do.
std::string AudioInput::OpenAudio(const char* format) {
#ifdef OMBRISK_SNDFILE
    window_.fd = fd_;
    if (window_.size == 0) {
        spool_ = UnnamedFile();
        if (spool_ < 0) return std::string("cannot make a temporary file to read the audio stream: ") + std::strerror(errno);
        std::vector<uint8_t> buffer(BLOCK_BYTES);
        std::memcpy(buffer.data(), pending_.data(), pending_.size());
        std::size_t have = pending_.size();
        int64_t total = 0;
        for (;;) {
            const ssize_t got = ReadFully(fd_, buffer.data() + have, buffer.size() - have);
            if (got < 0) return std::string("read failed: ") + std::strerror(errno);
            have += static_cast<std::size_t>(got);
            const ssize_t put = have > 0 ? write(spool_, buffer.data(), have) : 0;
            if (put != static_cast<ssize_t>(have))
                return std::string("cannot copy the audio stream to a temporary file: ") +
                       (put < 0 ? std::strerror(errno) : "no space left");
            total += static_cast<int64_t>(have);
            if (have < buffer.size()) break;
            have = 0;
        }
        window_.fd = spool_;
        window_.base = 0;
        window_.size = total;
    }
    pending_.clear();
    SF_VIRTUAL_IO io{WindowLength, WindowSeek, WindowRead, nullptr, WindowTell};
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    std::string why;
    SNDFILE* file = OpenAudioFile([&] { return sf_open_virtual(&io, SFM_READ, &info, &window_); }, why);
    if (file == nullptr)
        return why.empty() ? "out of memory" : std::string("starts as a ") + format + " file, but is not one this tool reads: " + why;
    return TakeAudio(file, info.channels, info.samplerate, info.frames);
#else
    if (std::strcmp(format, "RIFF") == 0) return OpenWav(window_.size > 0 ? window_.size : -1);
    return std::string("starts as a ") + format +
           " file, and this build reads raw samples and WAV only (built without libsndfile: install libsndfile1-dev "
           "and build again); --raw reads it as raw samples";
#endif
}

// The WAV file whose first bytes are in pending_, the rest on fd_;
// available: its length, or -1 for a stream.
std::string AudioInput::OpenWav(long long available) {
    bytes_.input = this;
    const std::string why = wav_.Start(bytes_, available);
    if (!why.empty()) return why;
    wavOpen_ = true;
    channels_ = wav_.Channels();
    rate_ = wav_.Rate();
    length_ = wav_.Frames();
    return "";
}

long long AudioInput::Bytes::Read(void* to, std::size_t size) {
    std::string why;
    const std::size_t got = input->ReadRaw(static_cast<int8_t*>(to), size, why);
    return why.empty() ? static_cast<long long>(got) : -1;
}

std::size_t AudioInput::ReadRaw(int8_t* out, std::size_t count, std::string& why) {
    std::size_t got = std::min(count, pending_.size() - pendingAt_);
    if (got > 0) std::memcpy(out, pending_.data() + pendingAt_, got);
    pendingAt_ += got;
    const ssize_t more = ReadFully(fd_, out + got, count - got);
    if (more < 0) {
        why = std::string("read failed: ") + std::strerror(errno);
        return got;
    }
    return got + static_cast<std::size_t>(more);
}

// Up to count frames of the sound into block_ (channel after channel, full
// scale at 1.0), by whichever reader opened it: ours for WAV where libsndfile
// is absent, else libsndfile's. Blocks of a bounded size, whatever the
// channel count, so memory stays flat.
std::size_t AudioInput::ReadFrames(std::size_t count, std::string& why) {
    const std::size_t channels = static_cast<std::size_t>(channels_);
    block_.resize(count * channels);
    if (wavOpen_) return wav_.ReadFrames(bytes_, block_.data(), count, why);
#ifdef OMBRISK_SNDFILE
    // Read as numbers full scale at 1.0, whatever the file holds: integer
    // samples come as exact fractions of a power of two (a 16-bit s as
    // s / 32768), floating-point ones (a float WAV, Ogg Vorbis) as they are.
    SNDFILE* file = static_cast<SNDFILE*>(audio_);
    sf_count_t got = sf_readf_double(file, block_.data(), static_cast<sf_count_t>(count));
    if (got < 0) got = 0;
    if (static_cast<std::size_t>(got) < count && sf_error(file) != SF_ERR_NO_ERROR)
        why = std::string("read failed: ") + sf_strerror(file);
    return static_cast<std::size_t>(got);
#else
    return 0;
#endif
}

std::size_t AudioInput::FramesPerBlock() const {
    return std::max<std::size_t>(1, BLOCK_BYTES / sizeof(double) / static_cast<std::size_t>(channels_));
}

// got of count samples read: a sound of a known length that ends before it
// has lost its end to a writer meanwhile (truncated in place), and a packing
// of what is left would pass for the whole.
std::size_t AudioInput::Counted(std::size_t got, std::size_t count, std::string& why) {
    read_ += got;
    if (got < count && why.empty() && read_ < length_) why = "shrank while being read";
    return got;
}

std::size_t AudioInput::Read(int8_t* out, std::size_t count, std::string& why) {
    why.clear();
    if (audio_ == nullptr && !wavOpen_) return Counted(fd_ < 0 ? 0 : ReadRaw(out, count, why), count, why);
    std::size_t done = 0;
    while (done < count && why.empty()) {
        const std::size_t want = std::min(FramesPerBlock(), count - done);
        const std::size_t got = ReadFrames(want, why);
        for (std::size_t i = 0; i < got; i++) {
            bool clipped;
            out[done++] = ToSample(&block_[i * static_cast<std::size_t>(channels_)], channels_, clipped);
            clipped_ += clipped;
        }
        if (got < want) break;
    }
    return Counted(done, count, why);
}

std::size_t AudioInput::ReadValues(double* out, std::size_t count, std::string& why) {
    why.clear();
    if (audio_ == nullptr && !wavOpen_) {
        if (fd_ < 0) return 0;
        rawBlock_.resize(std::min(count, BLOCK_BYTES));
        std::size_t done = 0;
        while (done < count && why.empty()) {
            const std::size_t got = ReadRaw(rawBlock_.data(), std::min(count - done, rawBlock_.size()), why);
            for (std::size_t i = 0; i < got; i++) out[done++] = rawBlock_[i] / 128.0;
            if (got == 0) break;
        }
        return Counted(done, count, why);
    }
    std::size_t done = 0;
    while (done < count && why.empty()) {
        const std::size_t want = std::min(FramesPerBlock(), count - done);
        const std::size_t got = ReadFrames(want, why);
        for (std::size_t i = 0; i < got; i++) out[done++] = ToValue(&block_[i * static_cast<std::size_t>(channels_)], channels_);
        if (got < want) break;
    }
    return Counted(done, count, why);
}

void AudioInput::Close() {
#ifdef OMBRISK_SNDFILE
    if (audio_ != nullptr) sf_close(static_cast<SNDFILE*>(audio_));
#endif
    audio_ = nullptr;
    wavOpen_ = false;
    if (spool_ >= 0) close(spool_);
    spool_ = -1;
    if (ownsFd_ && fd_ >= 0) close(fd_);
    fd_ = -1;
    ownsFd_ = false;
    pending_.clear();
    pendingAt_ = 0;
    window_ = Window{};
    channels_ = 1;
    rate_ = 0;
    length_ = 0;
    clipped_ = 0;
    read_ = 0;
    block_.clear();
    block_.shrink_to_fit();
    rawBlock_.clear();
    rawBlock_.shrink_to_fit();
}
