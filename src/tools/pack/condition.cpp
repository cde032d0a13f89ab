#include "tools/pack/condition.h"

#include "ombrisk.h"
#include "tools/common/platform.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#ifdef OMBRISK_SOXR
#include <dlfcn.h>
#include <soxr.h>
#endif

namespace pack {
namespace {

constexpr std::size_t IN_BLOCK = 4096;     // values read at a time
constexpr std::size_t OUT_BLOCK = 8192;    // values resampled at a time
// Values beyond this clip at any gain the tool takes; an infinite one would
// turn a resampler's whole neighbourhood into NaNs.
constexpr double LARGEST = 1e6;

// A value as the resampler and the rounding get it: held to +-LARGEST, so an
// infinity or a value past it clips. For the normalizing pass's peak such a
// value is no part of the sound (it would bring the gain near zero and
// silence the file): it counts as silence there, and clips, counted, in the
// pass that rounds.
double Bounded(double value, bool forPeak) {
    if (forPeak && !(std::fabs(value) <= LARGEST)) return 0;
    return std::clamp(value, -LARGEST, LARGEST);
}

// round(n * to / from), halves upward, without overflow.
uint64_t Resampled(uint64_t n, long from, long to) {
    const unsigned __int128 twice = static_cast<unsigned __int128>(n) * static_cast<unsigned long>(to) * 2;
    return static_cast<uint64_t>((twice + static_cast<unsigned long>(from)) / (2 * static_cast<unsigned long>(from)));
}

#ifdef OMBRISK_SOXR
// libsoxr is loaded only by a run that resamples: it brings OpenMP's
// runtime along, which sets itself up when loaded and ends the process when
// it finds no memory for that, before any failure could be reported the
// tool's way.
constexpr char SOXR_LIBRARY[] = "libsoxr.so.0";
struct Soxr {
    decltype(&soxr_create) create = nullptr;
    decltype(&soxr_process) process = nullptr;
    decltype(&soxr_delete) destroy = nullptr;
    decltype(&soxr_io_spec) io = nullptr;
    decltype(&soxr_quality_spec) quality = nullptr;
    decltype(&soxr_runtime_spec) runtime = nullptr;
} soxr;

template <typename F>
bool Find(void* library, const char* name, F& f) {
    f = reinterpret_cast<F>(dlsym(library, name));
    return f != nullptr;
}

void DeleteResampler(void*& resampler) {
    if (resampler != nullptr) soxr.destroy(static_cast<soxr_t>(resampler));
    resampler = nullptr;
}
#else
void DeleteResampler(void*&) {}
#endif

}  // namespace

bool CanResample() {
#ifdef OMBRISK_SOXR
    return true;
#else
    return false;
#endif
}

std::string LoadResampler() {
#ifdef OMBRISK_SOXR
    FixResampler();
    void* library = dlopen(SOXR_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return std::string("cannot load ") + SOXR_LIBRARY + ": " + dlerror();
    if (!Find(library, "soxr_create", soxr.create) || !Find(library, "soxr_process", soxr.process) ||
        !Find(library, "soxr_delete", soxr.destroy) || !Find(library, "soxr_io_spec", soxr.io) ||
        !Find(library, "soxr_quality_spec", soxr.quality) || !Find(library, "soxr_runtime_spec", soxr.runtime))
        return std::string(SOXR_LIBRARY) + " lacks a function this tool calls";
    return "";
#else
    return "built without libsoxr";
#endif
}

void FixResampler() {
#ifdef OMBRISK_SOXR
    // The plain engines: the SIMD ones round differently from machine to machine.
    for (const char* name : {"SOXR_USE_SIMD", "SOXR_USE_SIMD32", "SOXR_USE_SIMD64"}) setenv(name, "0", 1);
    // Everything else as the program asks for it (one thread, the default sizes).
    for (const char* name : {"SOXR_NUM_THREADS", "SOXR_MIN_DFT_SIZE", "SOXR_LARGE_DFT_SIZE", "SOXR_COEFS_SIZE",
                             "SOXR_COEF_INTERP", "SOXR_STRICT_BUF", "SOXR_NOSMALLINTOPT", "SOXR_TRACE"})
        unsetenv(name);
#endif
}

double NormalizingGain(double low, double high) {
    double gain = HUGE_VAL;
    if (high > 0) gain = std::min(gain, 127.0 / (128.0 * high));
    if (low < 0) gain = std::min(gain, 1.0 / -low);
    return gain == HUGE_VAL ? 1 : gain;
}

int8_t RoundToSample(double value, uint64_t& clipped) {
    // libombrisk's conversion of one channel: floor(128 value + 0.5), clipped.
    int8_t sample = 0;
    uint64_t over = 0;
    ombrisk_convert(OMBRISK_FORMAT_FLOAT64, &value, 1, 1, &sample, 1, &over);
    clipped += over;
    return sample;
}

std::string Conditioned::Open(const std::string& name, bool raw, long rawRate, const Treatment& treatment) {
    Close();
    name_ = name;
    raw_ = raw;
    treatment_ = treatment;
    from_ = rawRate;
    gain_ = treatment.gain;
    if (treatment.normalize) {
        PathKind kind;
        if (LookUp(name, kind) == 0 && !kind.regular)
            return "not a regular file: --normalize reads the input twice";
    }
    peakPass_ = treatment.normalize;
    std::string why = Start();
    if (!why.empty() || !treatment.normalize) return why;
    // The first pass: the peak of what would be rounded, resampled as it
    // will be, without the values past any scale.
    double low = 0, high = 0;
    values_.resize(OUT_BLOCK);
    for (;;) {
        const std::size_t got = Pull(values_.data(), values_.size(), why);
        if (!why.empty()) return why;
        for (std::size_t i = 0; i < got; i++) low = std::min(low, values_[i]), high = std::max(high, values_[i]);
        if (got < values_.size()) break;
    }
    Close();
    peakPass_ = false;
    gain_ = NormalizingGain(low, high);
    return Start();
}

// Opens the input and the resampler, for a pass from the first sample.
std::string Conditioned::Start() {
    const std::string why = input_.Open(name_, raw_);
    if (!why.empty()) return why;
    stated_ = input_.Rate();
    if (stated_) from_ = stated_;
    const bool convert = treatment_.resample != 0 && treatment_.resample != from_;
    rate_ = convert ? treatment_.resample : from_;
    plain_ = !convert && gain_ == 1 && !treatment_.normalize;
    inAt_ = inHave_ = readyAt_ = readyHave_ = 0;
    ended_ = flushed_ = false;
    frames_ = given_ = 0;
    if (plain_) return "";
    in_.resize(IN_BLOCK);
    ready_.resize(OUT_BLOCK);
    if (!convert) return "";
#ifdef OMBRISK_SOXR
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr.io(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t quality = soxr.quality(SOXR_VHQ, 0);
    const soxr_runtime_spec_t runtime = soxr.runtime(1);
    soxr_ = soxr.create(static_cast<double>(from_), static_cast<double>(rate_), 1, &error, &io, &quality, &runtime);
    if (error != nullptr) {
        DeleteResampler(soxr_);
        return std::string("cannot resample from ") + std::to_string(from_) + " Hz: " + error;
    }
    return "";
#else
    return "cannot resample: built without libsoxr";
#endif
}

uint64_t Conditioned::Length() const {
    const uint64_t n = input_.Length();
    return soxr_ != nullptr && n ? Resampled(n, from_, rate_) : n;
}

// Once the input's end is reached: how many values are still to give.
uint64_t Conditioned::Left() const {
    const uint64_t all = Resampled(frames_, from_, rate_);
    return all > given_ ? all - given_ : 0;
}

// The next values into ready_; false at the end, or on an error (why says).
bool Conditioned::Refill(std::string& why) {
    readyAt_ = readyHave_ = 0;
    if (soxr_ == nullptr) {
        const std::size_t got = input_.ReadValues(ready_.data(), ready_.size(), why);
        for (std::size_t i = 0; i < got; i++) ready_[i] = Bounded(ready_[i], peakPass_);
        readyHave_ = got;
        return why.empty() && got > 0;
    }
#ifdef OMBRISK_SOXR
    const soxr_t resampler = static_cast<soxr_t>(soxr_);
    while (!flushed_) {
        if (inAt_ == inHave_ && !ended_) {
            const std::size_t got = input_.ReadValues(in_.data(), in_.size(), why);
            if (!why.empty()) return false;
            for (std::size_t i = 0; i < got; i++) in_[i] = Bounded(in_[i], peakPass_);
            inAt_ = 0;
            inHave_ = got;
            frames_ += got;
            ended_ = got == 0;
        }
        std::size_t used = 0, made = 0;
        const soxr_error_t error = soxr.process(resampler, ended_ ? nullptr : in_.data() + inAt_, inHave_ - inAt_, &used,
                                                ready_.data(), ready_.size(), &made);
        if (error != nullptr) {
            why = std::string("resampling failed: ") + error;
            return false;
        }
        inAt_ += used;
        if (ended_) {
            // The length is known now: round(n * RATE / rate), no more.
            flushed_ = made == 0;
            made = static_cast<std::size_t>(std::min<uint64_t>(made, Left()));
        } else if (used == 0 && made == 0) {
            why = "resampling failed: no progress";
            return false;
        }
        if (made > 0) {
            readyHave_ = made;
            given_ += made;
            return true;
        }
    }
    // What the resampler kept back of the end, if anything: silence.
    readyHave_ = static_cast<std::size_t>(std::min<uint64_t>(Left(), ready_.size()));
    std::fill_n(ready_.begin(), readyHave_, 0.0);
    given_ += readyHave_;
    return readyHave_ > 0;
#else
    return false;
#endif
}

std::size_t Conditioned::Pull(double* out, std::size_t count, std::string& why) {
    std::size_t done = 0;
    while (done < count) {
        if (readyAt_ == readyHave_ && !Refill(why)) break;
        const std::size_t take = std::min(count - done, readyHave_ - readyAt_);
        std::copy_n(ready_.begin() + static_cast<std::ptrdiff_t>(readyAt_), take, out + done);
        readyAt_ += take;
        done += take;
    }
    return done;
}

std::size_t Conditioned::Read(int8_t* out, std::size_t count, std::string& why) {
    if (plain_) return input_.Read(out, count, why);
    why.clear();
    values_.resize(OUT_BLOCK);
    std::size_t done = 0;
    while (done < count) {
        const std::size_t want = std::min(count - done, values_.size());
        const std::size_t got = Pull(values_.data(), want, why);
        for (std::size_t i = 0; i < got; i++) out[done++] = RoundToSample(values_[i] * gain_, clipped_);
        if (got < want || !why.empty()) break;
    }
    return done;
}

void Conditioned::Close() {
    DeleteResampler(soxr_);
    input_.Close();
    in_.clear();
    ready_.clear();
    values_.clear();
    inAt_ = inHave_ = readyAt_ = readyHave_ = 0;
    ended_ = flushed_ = false;
    frames_ = given_ = 0;
    clipped_ = 0;
    stated_ = rate_ = 0;
    plain_ = true;
}

}  // namespace pack
