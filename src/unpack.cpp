// ombrisk-unpack: decodes packed files back into samples, as raw signed
// 8-bit (".sap", byte for byte what ombrisk writes) or as an 8-bit WAV, and
// optionally measures the loss against the original sample.
#include "unpack.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "loss.h"
#include "ombrisk.h"
#include "output.h"
#include "quantizer.h"
#include "transforms.h"
#include "unpack_options.h"
#include "wav.h"

namespace unpack {
namespace {

// The file being decoded. Every step reads and sets these; a failure throws
// Stop, and Finish closes whatever is open.
std::string packedName;
uint64_t samples = 0;   // to write: the whole decoding, or -n of it
uint64_t written = 0;   // samples written so far
uint64_t compared = 0;  // samples of the original measured so far
uint64_t refLength = 0;
std::FILE* in = nullptr;
std::FILE* ref = nullptr;
Output out;
Loss loss;

struct Stop {
    std::string text;
};

[[noreturn]] void Fail(const std::string& name, const std::string& why) { throw Stop{name + ": " + why}; }

// The length of a file that must be a regular one, or why not.
uint64_t RegularLength(const std::string& name) {
    struct stat st;
    if (stat(name.c_str(), &st) != 0) Fail(name, errno == ENOENT ? "no such file" : std::strerror(errno));
    if (!S_ISREG(st.st_mode)) Fail(name, "not a regular file");
    if (st.st_size == 0) Fail(name, "empty file");
    return static_cast<uint64_t>(st.st_size);
}

void MeasurePacked() {
    const uint64_t size = RegularLength(packedName);
    if (size % RECORD != 0)
        Fail(packedName, "length " + std::to_string(size) + " is not a whole number of " + std::to_string(RECORD) +
                             "-byte records");
    const uint64_t decoded = size / RECORD * CHUNK;
    if (length > decoded)
        Fail(packedName, "decodes to " + std::to_string(decoded) + " samples, fewer than the " +
                             std::to_string(length) + " asked for");
    samples = length ? length : decoded;
    if (rate && samples > WAV_MAX_SAMPLES) Fail(packedName, "too long for a WAV file");
}

void OpenPacked() {
    in = std::fopen(packedName.c_str(), "rb");
    if (in == nullptr) Fail(packedName, std::string("cannot open: ") + std::strerror(errno));
}

void OpenSample() {
    if (sampleName.empty()) return;
    refLength = RegularLength(sampleName);
    if (refLength > samples)
        Fail(sampleName, "longer (" + std::to_string(refLength) + " samples) than the decoding (" +
                             std::to_string(samples) + ")");
    ref = std::fopen(sampleName.c_str(), "rb");
    if (ref == nullptr) Fail(sampleName, std::string("cannot open: ") + std::strerror(errno));
}

// A packed file's output without -o: its name, the extension replaced.
std::string DefaultName(const std::string& in) { return in.substr(0, in.size() - 4) + (rate ? ".wav" : ".sap"); }

std::string OutName(const std::string& in) { return outName.empty() ? DefaultName(in) : outName; }

// For each packed file, the earlier one whose output lands on the same file
// (the first to name it keeps it), or -1.
std::vector<int> owner;
int current = 0;  // the packed file being decoded

void FindOwners() {
    owner.assign(inputs.size(), -1);
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < inputs.size(); i++) {
        keys.push_back(PlaceKey(OutName(inputs[i])));
        for (std::size_t j = 0; j < i && owner[i] < 0; j++)
            if (keys[j] == keys[i]) owner[i] = static_cast<int>(j);
    }
}

void OpenOut() {
    std::vector<std::string> all = inputs;
    if (!sampleName.empty()) all.push_back(sampleName);
    const std::string name = OutName(packedName);
    if (owner[current] >= 0) Fail(name, "is also the output of " + inputs[owner[current]]);
    const std::string why = OpenOutput(out, name, force, all);
    if (!why.empty()) Fail(out.shown, why);
    if (ref != nullptr && !ToStandardOutput(out) && StandardOutputClosed()) Fail("standard output", "is closed");
}

void Put(const void* data, std::size_t size) {
    const std::string why = WriteOutput(out, data, size);
    if (!why.empty()) Fail(out.shown, why);
}

void PutWavHeader() {
    if (!rate) return;
    uint8_t header[WAV_HEADER];
    WavHeader(header, static_cast<uint32_t>(samples), static_cast<uint32_t>(rate));
    Put(header, WAV_HEADER);
}

// The next record into bbufor and packed, then its samples into lbufor.
void DecodeRecord() {
    if (std::fread(bbufor, 1, BOOK, in) != BOOK || std::fread(packed, 1, VECS, in) != VECS)
        Fail(packedName, "read failed");
    Unpack();
    Uncode();
}

// The original's next stretch against the decoded chunk in lbufor.
void MeasureChunk() {
    if (ref == nullptr || compared == refLength) return;
    static int8_t original[CHUNK];
    const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(CHUNK, refLength - compared));
    if (std::fread(original, 1, want, ref) != want) Fail(sampleName, "read failed");
    loss.Add(original, lbufor, want);
    compared += want;
}

void PutChunk() {
    const std::size_t count = static_cast<std::size_t>(std::min<uint64_t>(CHUNK, samples - written));
    if (rate) ToWavSamples(lbufor, count);
    Put(lbufor, count);
    written += count;
}

void DecodeAll() {
    while (written < samples) {
        DecodeRecord();
        MeasureChunk();
        PutChunk();
    }
}

void Commit() {
    const std::string why = CommitOutput(out);
    if (!why.empty()) Fail(out.shown, why);
}

// The measurement goes to standard output, unless the samples do; before
// the output is put in place, so that a measurement lost fails the file like
// any other lost output.
void Measure() {
    if (ref == nullptr) return;
    if (ToStandardOutput(out)) {
        std::fprintf(stderr, "%s\n", loss.Report().c_str());
        return;
    }
    const std::string why = PrintLine(loss.Report());
    if (!why.empty()) Fail("standard output", why);
}

void Report() {
    if (!quiet) {
        const std::string to = ToStandardOutput(out) ? "standard output" : out.name;
        std::fprintf(stderr, "%s: %llu samples to %s\n", packedName.c_str(), static_cast<unsigned long long>(samples),
                     to.c_str());
    }
}

void Begin(const std::string& name) {
    packedName = name;
    samples = written = compared = refLength = 0;
    in = ref = nullptr;
    out = Output{};
    loss = Loss{};
    LayoutOf(name, enc);
}

void Finish() {
    AbandonOutput(out);  // nothing left to do once committed
    for (std::FILE** f : {&in, &ref})
        if (*f != nullptr) {
            std::fclose(*f);
            *f = nullptr;
        }
}

// One packed file through every step. Returns whether it was decoded; a
// failure is reported and leaves no output behind.
bool UnpackFile(const std::string& name) {
    Begin(name);
    bool done = true;
    try {
        MeasurePacked();
        OpenPacked();
        OpenSample();
        OpenOut();
        PutWavHeader();
        DecodeAll();
        Measure();
        Commit();
        Report();
    } catch (const Stop& stop) {
        std::fflush(stdout);
        std::fprintf(stderr, "ombrisk-unpack: %s\n", stop.text.c_str());
        done = false;
    }
    Finish();
    return done;
}

}  // namespace
}  // namespace unpack

int UnpackMain(int argc, char** argv) {
    const int status = unpack::ParseOptions(argc, argv);
    if (status >= 0) return status;
    if (lbufor == nullptr) Init();
    unpack::FindOwners();
    bool all = true;
    for (unpack::current = 0; unpack::current < static_cast<int>(unpack::inputs.size()); unpack::current++)
        all = unpack::UnpackFile(unpack::inputs[unpack::current]) && all;
    return all ? 0 : 1;
}
