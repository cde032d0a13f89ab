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
#include <string>
#include <vector>

#include "ombrisk.h"
#include "tools/common/audio_input.h"
#include "tools/common/loss.h"
#include "tools/common/names.h"
#include "tools/common/output.h"
#include "tools/common/platform.h"
#include "tools/common/steps.h"
#include "tools/common/wav_writer.h"
#include "tools/unpack/unpack_options.h"

namespace unpack {
namespace {

constexpr int CHUNK = OMBRISK_CHUNK;
constexpr int RECORD = OMBRISK_RECORD;

// What every file's decoding reads: the command line, and what follows from
// it for the whole run.
struct Plan {
    Options options;
    bool textAside = false;  // samples go to standard output: -c's line goes to standard error
    // For each packed file, the earlier one whose output lands on the same
    // file (the first to name it keeps it), or -1.
    std::vector<int> owner;

    // A packed file's output: -o's, or its name with the extension replaced
    // (in --output-dir when given); standard input's is standard output.
    std::string OutName(const std::string& in) const {
        return OutputName(in, options.outName, options.rate ? ".wav" : ".sap", options.outDir);
    }
};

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
    if (size == 0) Fail("-", "empty file");
    return true;
}

// One packed file's decoding, from its first record to its output in
// place. Every step reads and sets its members; a failure throws Stop, and
// Finish closes whatever is open.
class Unpacking {
public:
    Unpacking(const Plan& plan, int index)
        : plan(plan), options(plan.options), current(index), packedName(options.inputs[static_cast<std::size_t>(index)]) {}
    ~Unpacking() { Finish(); }
    Unpacking(const Unpacking&) = delete;
    Unpacking& operator=(const Unpacking&) = delete;

    // Whether it was decoded; a failure is reported and leaves no output
    // behind (no memory: RunFile reports it).
    bool Run();

private:
    const Plan& plan;
    const Options& options;
    int current;             // the packed file's number on the command line
    std::string packedName;
    ombrisk_layout layout = OMBRISK_STRAIGHT;
    bool known = false;      // the packed file's length is known in advance (not a stream)
    uint64_t samples = 0;    // to write: the whole decoding, or -n of it; 0 for a stream's whole
    uint64_t written = 0;    // samples written so far
    uint64_t compared = 0;   // samples of the original measured so far
    bool comparing = false;  // the original has samples left
    bool placeholder = false;  // the WAV header's length waits for the end
    off_t headerAt = -1;       // where that header is, if the output can come back to it
    std::FILE* in = nullptr;
    AudioInput original;
    Output out;
    Loss loss;
    uint8_t record[RECORD];  // the record being decoded
    int8_t decoded[CHUNK];   // and its samples
    int8_t from[CHUNK];      // the original's stretch they are measured against

    void ChooseLayout();
    void MeasurePacked();
    void OpenPacked();
    void OpenSample();
    void OpenOut();
    void StartWav();
    bool DecodeRecord();
    void MeasureChunk(std::size_t count);
    void PutChunk(std::size_t count);
    void DecodeAll();
    void EndCompare();
    void Measure();
    void Commit();
    void Report();
    void Finish();
};

// The layout --layout gives, else the name's; standard input is straight
// without it, as ombrisk-pack writes standard output.
void Unpacking::ChooseLayout() {
    if (options.layoutGiven)
        layout = options.layout;
    else if (packedName == "-")
        layout = OMBRISK_STRAIGHT;
    else if (!LayoutOfName(packedName, layout))
        Fail(packedName, "unknown extension (expected .vce or .vcs, or give --layout)");
}

void Unpacking::MeasurePacked() {
    uint64_t size = 0;
    known = packedName == "-" ? StandardInputLength(size) : (size = RegularLength(packedName), true);
    if (!known) {
        samples = options.length;
        if (options.rate && !WavHolds(samples)) Fail(packedName, "too long for a WAV file");
        return;
    }
    if (size % RECORD != 0)
        Fail(packedName, "length " + std::to_string(size) + " is not a whole number of " + std::to_string(RECORD) +
                             "-byte records");
    const uint64_t whole = size / RECORD * CHUNK;
    if (options.length > whole)
        Fail(packedName, "decodes to " + std::to_string(whole) + " samples, fewer than the " +
                             std::to_string(options.length) + " asked for");
    samples = options.length ? options.length : whole;
    if (options.rate && !WavHolds(samples)) Fail(packedName, "too long for a WAV file");
}

void Unpacking::OpenPacked() {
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
void Unpacking::OpenSample() {
    if (options.sampleName.empty()) return;
    if (ClosedStandardInput(options.sampleName)) Fail("standard input", "is closed");
    const std::string why = original.Open(options.sampleName, false);
    if (!why.empty()) Fail(options.sampleName, why);
    const uint64_t refLength = original.Length();
    if (samples && refLength > samples)
        Fail(options.sampleName, "longer (" + std::to_string(refLength) + " samples) than the decoding (" +
                                     std::to_string(samples) + ")");
    comparing = true;
}

void Unpacking::OpenOut() {
    std::vector<std::string> all = options.inputs;
    if (!options.sampleName.empty()) all.push_back(options.sampleName);
    const std::string name = plan.OutName(packedName);
    const int owner = plan.owner[static_cast<std::size_t>(current)];
    if (owner >= 0) Fail(name, "is also the output of " + options.inputs[static_cast<std::size_t>(owner)]);
    std::string why = OpenOutput(out, name, options.force, all);
    // A default name may be the original's own (song.wav packed to song.vcs
    // and decoded to WAV): another name comes first, replacing it second.
    if (options.outName.empty() && why.rfind("already exists", 0) == 0)
        why = std::string("already exists (") + (options.inputs.size() == 1 ? "-o NAME" : "--output-dir DIR") +
              " writes elsewhere; -f replaces it)";
    if (!why.empty()) Fail(out.shown, why);
    if (!options.sampleName.empty() && !plan.textAside && StandardOutputClosed()) Fail("standard output", "is closed");
}

// A stream's length is known at its end: its WAV header says the most a WAV
// holds until it is written again then, where the output can be rewound.
void Unpacking::StartWav() {
    if (!options.rate) return;
    placeholder = samples == 0;
    // Standard output appending to a file cannot write over its own header.
    headerAt = placeholder && !Appends(out.file) ? ftello(out.file) : -1;
    PutWavHeader(out, placeholder ? WAV_MAX_SAMPLES : samples, options.rate);
}

// The next record, then its samples into decoded; false at a stream's end.
bool Unpacking::DecodeRecord() {
    const std::size_t got = std::fread(record, 1, RECORD, in);
    if (got == 0 && !known && !std::ferror(in)) return false;
    if (got != RECORD && std::ferror(in)) Fail(packedName, std::string("read failed: ") + std::strerror(errno));
    if (got != RECORD)
        Fail(packedName, known ? "shrank while being read" : "ends inside a record (not a whole number of " +
                                                                 std::to_string(RECORD) + "-byte records)");
    std::size_t count;  // a whole record into a whole chunk: it cannot fail
    (void)ombrisk_decode(layout, record, RECORD, decoded, CHUNK, &count);
    return true;
}

// The original's next stretch against the decoded chunk.
void Unpacking::MeasureChunk(std::size_t count) {
    if (!comparing) return;
    std::string why;
    const std::size_t got = original.Read(from, count, why);
    if (!why.empty()) Fail(options.sampleName, why);
    loss.Add(from, decoded, got);
    compared += got;
    comparing = got == count;
}

void Unpacking::PutChunk(std::size_t count) {
    if (options.rate) ToWavSamples(decoded, count);
    Put(out, decoded, count);
    written += count;
}

void Unpacking::DecodeAll() {
    while (!samples || written < samples) {
        if (!DecodeRecord()) break;
        const std::size_t count = samples ? static_cast<std::size_t>(std::min<uint64_t>(CHUNK, samples - written)) : CHUNK;
        if (options.rate && !WavHolds(written + count)) Fail(packedName, "too long for a WAV file");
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
void Unpacking::EndCompare() {
    if (options.sampleName.empty()) return;
    int8_t more;
    std::string why;
    if (comparing && original.Read(&more, 1, why) == 1)
        Fail(options.sampleName, "longer than the decoding (" + std::to_string(samples) + " samples)");
    if (!why.empty()) Fail(options.sampleName, why);
    if (compared == 0) Fail(options.sampleName, "empty file");
}

// The measurement goes to standard output, unless samples do; before the
// output is put in place, so that a measurement lost fails the file like any
// other lost output.
void Unpacking::Measure() {
    if (!options.sampleName.empty()) PutMeasurement(loss.Report(), plan.textAside);
}

void Unpacking::Commit() {
    if (placeholder && headerAt >= 0 && fseeko(out.file, headerAt, SEEK_SET) == 0)
        PutWavHeader(out, samples, options.rate);
    const std::string why = CommitOutput(out);
    if (!why.empty()) Fail(out.shown, why);
}

void Unpacking::Report() {
    if (options.quiet) return;
    const std::string to = ToStandardOutput(out) ? "standard output" : out.name;
    std::fprintf(stderr, "%s: %llu samples to %s\n", packedName.c_str(), static_cast<unsigned long long>(samples),
                 to.c_str());
}

void Unpacking::Finish() {
    AbandonOutput(out);  // nothing left to do once committed
    if (in != nullptr && in != stdin) std::fclose(in);
    in = nullptr;
    original.Close();
}

bool Unpacking::Run() {
    try {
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
        return true;
    } catch (const Stop& stop) {
        SayFailed("ombrisk-unpack", stop.text.c_str());
    }
    Finish();
    return false;
}

// The packed file numbered index decoded on its own.
bool UnpackFile(const Plan& plan, int index) {
    return RunFile<Unpacking>("ombrisk-unpack", plan.options.inputs[static_cast<std::size_t>(index)], false, plan, index);
}

// Which outputs land on the same file, and where -c's line goes.
void Prepare(Plan& plan) {
    std::vector<std::string> outputs;
    for (const std::string& in : plan.options.inputs) outputs.push_back(plan.OutName(in));
    plan.owner = FindOwners(outputs);
    plan.textAside = AnyIntoStandardOutput(outputs);
}

}  // namespace
}  // namespace unpack

// Out of memory before any file is open (the command line, the table of
// outputs) ends the run through StartTool, with the message every failure has.
int UnpackMain(int argc, char** argv) {
    unpack::Plan plan;
    const int status = unpack::ParseOptions(argc, argv, plan.options);
    if (status >= 0) return status;
    unpack::Prepare(plan);
    HoldOutputs(2);  // one file decoded at a time, and the scratch copy of an original that cannot seek
    bool all = true;
    for (int i = 0; i < static_cast<int>(plan.options.inputs.size()); i++) all = unpack::UnpackFile(plan, i) && all;
    return all ? 0 : 1;
}
