// ombrisk-unpack: decodes packed files back into samples, as raw signed
// 8-bit (".sap", byte for byte what ombrisk writes) or as an 8-bit WAV, and
// optionally measures the loss against the original sample.
#include "tools/unpack/unpack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "tools/common/audio_input.h"
#include "ombrisk.h"
#include "tools/common/loss.h"
#include "tools/common/names.h"
#include "tools/common/output.h"
#include "tools/common/platform.h"
#include "tools/unpack/unpack_options.h"
#include "format/wav.h"

namespace unpack {
namespace {

constexpr int CHUNK = OMBRISK_CHUNK;
constexpr int RECORD = OMBRISK_RECORD;

// The file being decoded. Every step reads and sets these; a failure throws
// Stop, and Finish closes whatever is open.
std::string packedName;
bool known = false;     // the packed file's length is known in advance (not a stream)
uint64_t samples = 0;   // to write: the whole decoding, or -n of it; 0 for a stream's whole
uint64_t written = 0;   // samples written so far
uint64_t compared = 0;  // samples of the original measured so far
bool comparing = false;  // the original has samples left
bool placeholder = false;  // the WAV header's length waits for the end
off_t headerAt = -1;       // where that header is, if the output can come back to it
std::FILE* in = nullptr;
AudioInput original;
Output out;
Loss loss;
uint8_t record[RECORD];  // the record being decoded
int8_t lbufor[CHUNK];    // and its samples
int enc = 0;             // its layout: 1 interleaved

struct Stop {
    std::string text;
};

[[noreturn]] void Fail(const std::string& name, const std::string& why) { throw Stop{name + ": " + why}; }

// The length of a file that must be a regular one, or why not.
uint64_t RegularLength(const std::string& name) {
    PathKind kind;
    if (const int error = LookUp(name, kind)) Fail(name, error == ENOENT ? "no such file" : std::strerror(error));
    if (!kind.regular) Fail(name, "not a regular file");
    if (kind.size == 0) Fail(name, "empty file");
    return kind.size;
}

// Standard input's length, where it is a regular file (else a stream).
bool StandardInputLength(uint64_t& size) {
    struct stat st;
    if (fstat(STDIN_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const off_t at = lseek(STDIN_FILENO, 0, SEEK_CUR);
    if (at < 0 || at > st.st_size) return false;
    size = static_cast<uint64_t>(st.st_size - at);
    if (size == 0) Fail(packedName, "empty file");
    return true;
}

// The layout --layout gives, else the name's; standard input is straight
// without it, as ombrisk-pack writes standard output.
void ChooseLayout() {
    if (layout >= 0)
        enc = layout;
    else if (packedName == "-")
        enc = 0;
    else if (!LayoutOf(packedName, enc))
        Fail(packedName, "unknown extension (expected .vce or .vcs, or give --layout)");
}

void MeasurePacked() {
    uint64_t size = 0;
    known = packedName == "-" ? StandardInputLength(size) : (size = RegularLength(packedName), true);
    if (!known) {
        samples = length;
        if (rate && !WavHolds(samples)) Fail(packedName, "too long for a WAV file");
        return;
    }
    if (size % RECORD != 0)
        Fail(packedName, "length " + std::to_string(size) + " is not a whole number of " + std::to_string(RECORD) +
                             "-byte records");
    const uint64_t decoded = size / RECORD * CHUNK;
    if (length > decoded)
        Fail(packedName, "decodes to " + std::to_string(decoded) + " samples, fewer than the " +
                             std::to_string(length) + " asked for");
    samples = length ? length : decoded;
    if (rate && !WavHolds(samples)) Fail(packedName, "too long for a WAV file");
}

void OpenPacked() {
    if (ClosedStandardInput(packedName)) Fail("standard input", "is closed");
    if (packedName == "-") {
        in = stdin;
        return;
    }
    in = OpenFile(packedName, "rb");
    if (in == nullptr) Fail(packedName, std::string("cannot open: ") + std::strerror(errno));
}

// The original, read as ombrisk-pack reads its input, so both measure the
// same samples.
void OpenSample() {
    if (sampleName.empty()) return;
    if (ClosedStandardInput(sampleName)) Fail("standard input", "is closed");
    const std::string why = original.Open(sampleName, false);
    if (!why.empty()) Fail(sampleName, why);
    const uint64_t refLength = original.Length();
    if (samples && refLength > samples)
        Fail(sampleName, "longer (" + std::to_string(refLength) + " samples) than the decoding (" +
                             std::to_string(samples) + ")");
    comparing = true;
}

// A packed file's output without -o: its name, the extension replaced, in
// --output-dir when given (standard input's: standard output).
std::string DefaultName(const std::string& in) {
    if (in == "-") return "-";
    const std::string name = WithExtension(in, rate ? ".wav" : ".sap");
    return outDir.empty() ? name : InFolder(outDir, name);
}

std::string OutName(const std::string& in) { return outName.empty() ? DefaultName(in) : outName; }

// For each packed file, the earlier one whose output lands on the same file
// (the first to name it keeps it), or -1.
std::vector<int> owner;
int current = 0;  // the packed file being decoded
bool textAside = false;  // samples go to standard output: -c's line goes to standard error

void FindOwners() {
    std::vector<std::string> outputs;
    textAside = false;
    for (const std::string& in : inputs) {
        outputs.push_back(OutName(in));
        textAside = textAside || IntoStandardOutput(outputs.back());
    }
    owner = ::FindOwners(outputs);
}

void OpenOut() {
    std::vector<std::string> all = inputs;
    if (!sampleName.empty()) all.push_back(sampleName);
    const std::string name = OutName(packedName);
    if (owner[current] >= 0) Fail(name, "is also the output of " + inputs[owner[current]]);
    std::string why = OpenOutput(out, name, force, all);
    // A default name may be the original's own (song.wav packed to song.vcs
    // and decoded to WAV): another name comes first, replacing it second.
    if (outName.empty() && why.rfind("already exists", 0) == 0)
        why = std::string("already exists (") + (inputs.size() == 1 ? "-o NAME" : "--output-dir DIR") +
              " writes elsewhere; -f replaces it)";
    if (!why.empty()) Fail(out.shown, why);
    if (!sampleName.empty() && !textAside && StandardOutputClosed()) Fail("standard output", "is closed");
}

void Put(const void* data, std::size_t size) {
    const std::string why = WriteOutput(out, data, size);
    if (!why.empty()) Fail(out.shown, why);
}

// A stream's length is known at its end: its WAV header says the most a WAV
// holds until it is written again then, where the output can be rewound.
void PutWavHeader(uint64_t count) {
    uint8_t header[WAV_HEADER];
    WavHeader(header, static_cast<uint32_t>(count), static_cast<uint32_t>(rate));
    Put(header, WAV_HEADER);
}

void StartWav() {
    if (!rate) return;
    placeholder = samples == 0;
    // Standard output appending to a file cannot write over its own header.
    headerAt = placeholder && !Appends(out.file) ? ftello(out.file) : -1;
    PutWavHeader(placeholder ? WAV_MAX_SAMPLES : samples);
}

// The next record, then its samples into lbufor; false at a stream's end.
bool DecodeRecord() {
    const std::size_t got = std::fread(record, 1, RECORD, in);
    if (got == 0 && !known && !std::ferror(in)) return false;
    if (got != RECORD && std::ferror(in)) Fail(packedName, std::string("read failed: ") + std::strerror(errno));
    if (got != RECORD)
        Fail(packedName, known ? "shrank while being read" : "ends inside a record (not a whole number of " +
                                                                 std::to_string(RECORD) + "-byte records)");
    std::size_t decoded;  // a whole record into a whole chunk: it cannot fail
    (void)ombrisk_decode(enc == 1 ? OMBRISK_INTERLEAVED : OMBRISK_STRAIGHT, record, RECORD, lbufor, CHUNK, &decoded);
    return true;
}

// The original's next stretch against the decoded chunk in lbufor.
void MeasureChunk(std::size_t count) {
    if (!comparing) return;
    static int8_t from[CHUNK];
    std::string why;
    const std::size_t got = original.Read(from, count, why);
    if (!why.empty()) Fail(sampleName, why);
    loss.Add(from, lbufor, got);
    compared += got;
    comparing = got == count;
}

void PutChunk(std::size_t count) {
    if (rate) ToWavSamples(lbufor, count);
    Put(lbufor, count);
    written += count;
}

void DecodeAll() {
    while (!samples || written < samples) {
        if (!DecodeRecord()) break;
        const std::size_t count = samples ? static_cast<std::size_t>(std::min<uint64_t>(CHUNK, samples - written)) : CHUNK;
        if (rate && !WavHolds(written + count)) Fail(packedName, "too long for a WAV file");
        MeasureChunk(count);
        PutChunk(count);
    }
    if (written == 0) Fail(packedName, "empty: no records");
    if (samples && written < samples)
        Fail(packedName, "decodes to " + std::to_string(written) + " samples, fewer than the " + std::to_string(samples) +
                             " asked for");
    samples = written;
}

// An original that goes on past the decoding is not the one it was packed
// from; one without a sample measures nothing.
void EndCompare() {
    if (sampleName.empty()) return;
    int8_t more;
    std::string why;
    if (comparing && original.Read(&more, 1, why) == 1)
        Fail(sampleName, "longer than the decoding (" + std::to_string(samples) + " samples)");
    if (!why.empty()) Fail(sampleName, why);
    if (compared == 0) Fail(sampleName, "empty file");
}

void Commit() {
    if (placeholder && headerAt >= 0 && fseeko(out.file, headerAt, SEEK_SET) == 0) PutWavHeader(samples);
    const std::string why = CommitOutput(out);
    if (!why.empty()) Fail(out.shown, why);
}

// The measurement goes to standard output, unless samples do; before
// the output is put in place, so that a measurement lost fails the file like
// any other lost output.
void Measure() {
    if (sampleName.empty()) return;
    const std::string why = textAside ? PrintAsideLine(loss.Report()) : PrintLine(loss.Report());
    if (!why.empty()) Fail(textAside ? "standard error" : "standard output", why);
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
    known = comparing = placeholder = false;
    headerAt = -1;
    samples = written = compared = 0;
    in = nullptr;
    out = Output{};
    loss = Loss{};
}

void Finish() {
    AbandonOutput(out);  // nothing left to do once committed
    if (in != nullptr && in != stdin) std::fclose(in);
    in = nullptr;
    original.Close();
}

// One packed file through every step. Returns whether it was decoded; a
// failure is reported and leaves no output behind.
bool UnpackFile(const std::string& name) {
    bool done = true;
    try {
        Begin(name);
        ChooseLayout();
        MeasurePacked();
        OpenPacked();
        OpenSample();
        OpenOut();
        StartWav();
        DecodeAll();
        EndCompare();
        Measure();
        Commit();
        Report();
    } catch (const Stop& stop) {
        std::fflush(stdout);
        std::fprintf(stderr, "ombrisk-unpack: %s\n", stop.text.c_str());
        done = false;
    } catch (const std::bad_alloc&) {
        // Put together without allocating: there may be no memory for it.
        std::fflush(stdout);
        std::fprintf(stderr, "ombrisk-unpack: %s: out of memory\n", name.c_str());
        done = false;
    }
    Finish();
    return done;
}

}  // namespace
}  // namespace unpack

// Out of memory before any file is open (the command line, the table of
// outputs) ends the run through StartTool, with the message every failure has.
int UnpackMain(int argc, char** argv) {
    const int status = unpack::ParseOptions(argc, argv);
    if (status >= 0) return status;
    unpack::FindOwners();
    HoldOutputs(2);  // one file decoded at a time, and the scratch copy of an original that cannot seek
    bool all = true;
    for (unpack::current = 0; unpack::current < static_cast<int>(unpack::inputs.size()); unpack::current++)
        all = unpack::UnpackFile(unpack::inputs[unpack::current]) && all;
    return all ? 0 : 1;
}
