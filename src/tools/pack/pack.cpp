// ombrisk-pack: packs sounds into the same records as ombrisk, with the
// same layouts, filter, final assignment and record, and either the classic
// training (byte for byte ombrisk's files) or the refined one.
#include "tools/pack/pack.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "ombrisk.h"
#include "tools/common/loss.h"
#include "tools/common/names.h"
#include "tools/common/output.h"
#include "tools/common/platform.h"
#include "tools/common/steps.h"
#include "tools/common/wav_writer.h"
#include "tools/pack/chunk_pipeline.h"
#include "tools/pack/condition.h"
#include "tools/pack/pack_options.h"

namespace pack {
namespace {

constexpr int CHUNK = OMBRISK_CHUNK;
constexpr int RECORD = OMBRISK_RECORD;

// What every file's packing reads: the command line, and what follows from
// it for the whole run, set before the first file starts and never changed
// while files are packed.
struct Plan {
    Options options;
    bool watched = false;    // a person sees standard error: a line per file
    bool live = false;       // and one file at a time: the chunk count as it goes
    bool textAside = false;  // records or samples go to standard output: -c's lines go to standard error
    // For each input, the earlier one whose packed file lands on the same
    // file (the first to name it keeps it), or -1.
    std::vector<int> owner;

    // An input's packed file: -o's, or its name with the layout's extension
    // (in --output-dir when given); standard input's is standard output.
    std::string OutName(const std::string& in) const {
        return OutputName(in, options.outName, LayoutExtension(options.layout), options.outDir);
    }
};

// How a file's packing ended, the worse the higher: the run's status is its worst file's.
enum Outcome { PACKED, BELOW_GATE, FAILED };

int Status(Outcome o) {
    static const int status[] = {0, 3, 1};
    return status[o];
}

// A regular file packed with --rate, whose header states its own: refused
// as a wrong command line before anything is packed. Standard input, a FIFO
// or a device is known only once read, when its turn comes, maybe after
// other files were written: that file fails then (OpenIn), the others are
// still packed, and the status is 1, never the 2 that says nothing was
// written.
bool RateStated(const Options& options, const std::string& in) {
    if (options.raw || in == "-") return false;
    PathKind kind;
    if (LookUp(in, kind) != 0 || !kind.regular) return false;
    AudioInput audio;
    return audio.Open(in, false).empty() && audio.Rate() != 0;
}

const char RATE_STATED[] = "the file states its rate; use --resample to change it";

std::string Samples(uint64_t n) { return std::to_string(n) + (n == 1 ? " sample" : " samples"); }

// One input's packing, from its first byte to its outputs in place. It
// shares nothing writable with another's, so files packed at once on other
// threads cannot change its bytes. Every step reads and sets its members; a
// failure throws Stop, and Finish closes whatever is open.
class Packing {
public:
    // threads: how many this file may pack its chunks on.
    Packing(const Plan& plan, int index, int threads)
        : plan(plan), options(plan.options), current(index), threads(threads),
          inName(options.inputs[static_cast<std::size_t>(index)]) {}
    ~Packing() { Finish(); }
    Packing(const Packing&) = delete;
    Packing& operator=(const Packing&) = delete;

    // How it ended; a failure, or a file below --min-snr, is reported and
    // leaves no output behind (no memory: RunFile reports it).
    Outcome Run();

private:
    const Plan& plan;
    const Options& options;
    int current;             // the input's number on the command line
    int threads;             // for its chunks
    std::string inName;
    uint64_t expected = 0;   // samples, when the input's length is known in advance
    uint64_t samples = 0;    // read so far
    uint64_t chunk = 0;      // chunks packed so far
    std::size_t got = 0;     // samples in the current chunk
    Conditioned input;
    Output out, preview;
    bool wav = false;        // the preview is a WAV
    long previewRate = 0;
    Loss loss;
    ombrisk_options encoding;
    ombrisk_encoder* encoder = nullptr;  // the file's: every chunk goes through it, on one thread
    ChunkPipeline pipeline;  // or its chunks on several
    int8_t original[CHUNK];  // the current chunk as read
    uint8_t record[RECORD];  // and as packed
    bool reported = false;   // the summary line is out, ending the progress line

    void Begin();
    void OpenIn();
    void CheckPreview();
    void Open(Output& o, const std::string& name);
    void OpenOuts();
    void StartPreview();
    void PackChunks();
    void PackChunksSpread();
    bool ReadChunk(int8_t* into);
    void Decoded(const int8_t* read, const int8_t* decoded);
    void ShowProgress();
    void Report();
    void Measure();
    bool BelowGate();
    std::string Clipping() const;
    void Commit();
    void Finish();

    [[noreturn]] void TooLongForWav(uint64_t length);
    void Failed(const char* text);
};

// Everything a file's packing depends on starts as it does in a new
// process: its own encoder, with the classic generator and the filter state
// at their start.
void Packing::Begin() {
    ombrisk_options_init(&encoding);
    encoding.layout = options.layout;
    encoding.filter = options.filter ? 1 : 0;
    encoding.effort = options.classic ? 0 : options.effort;
    if (ombrisk_encoder_new(&encoding, &encoder) != OMBRISK_OK) Fail(inName, "out of memory");
}

void Packing::OpenIn() {
    if (ClosedStandardInput(inName)) Fail("standard input", "is closed");
    const std::string why = input.Open(inName, options.raw, options.rate,
                                        Treatment{options.resample, options.gain, options.normalize});
    if (!why.empty()) Fail(inName, why);
    if (options.rateGiven && input.StatedRate() != 0) Fail(inName, RATE_STATED);
    expected = input.Length();
    previewRate = input.Rate();
}

[[noreturn]] void Packing::TooLongForWav(uint64_t length) {
    Fail(options.wavName, "too long for a WAV file: " + std::to_string(length) + " samples or more, at most " +
                      std::to_string(WAV_MAX_SAMPLES));
}

// A WAV preview that cannot hold the input is refused before any work, when
// the input's length is known.
void Packing::CheckPreview() {
    if (!options.wavName.empty() && !WavHolds(expected)) TooLongForWav(expected);
}

void Packing::Open(Output& o, const std::string& name) {
    const std::string why = OpenOutput(o, name, options.force, options.inputs);
    if (!why.empty()) Fail(o.shown.empty() ? name : o.shown, why);
}

void Packing::OpenOuts() {
    const std::string name = plan.OutName(inName);
    const int owner = plan.owner[static_cast<std::size_t>(current)];
    if (owner >= 0) Fail(name, "is also the output of " + options.inputs[static_cast<std::size_t>(owner)]);
    Open(out, name);
    // A file below the gate is never seen, which only one put in place at the end can promise.
    const char* const asItGoes = "is written as it goes: --min-snr cannot hold it back";
    if (options.gated && !HeldUntilCommit(out)) Fail(out.shown, asItGoes);
    wav = !options.wavName.empty();
    const std::string previewName = wav ? options.wavName : options.sapName;
    if (!previewName.empty()) {
        Open(preview, previewName);
        // Both written to one file would land over each other.
        if (SameOutput(preview, out)) Fail(previewName, "is the same file as the packed output");
        if (options.gated && !HeldUntilCommit(preview)) Fail(preview.shown, asItGoes);
    }
    // The measurement needs a standard output to go to, when no output does.
    if (options.compare && !plan.textAside && StandardOutputClosed()) Fail("standard output", "is closed");
}

// The length of a WAV preview is the input's, when it is known in advance;
// otherwise the header says the most a WAV holds until it is written again
// at the end, where the file can be rewound (a temporary file always can).
void Packing::StartPreview() {
    if (preview.file != nullptr && wav) PutWavHeader(preview, expected ? expected : WAV_MAX_SAMPLES, previewRate);
}

bool Packing::ReadChunk(int8_t* into) {
    std::string why;
    got = input.Read(into, CHUNK, why);
    if (!why.empty()) Fail(inName, why);
    if (got == 0 && samples > 0) return false;
    if (got == 0 && input.ResampledAway())
        Fail(inName, "resampling to " + std::to_string(input.Rate()) + " Hz left no samples to pack");
    if (got == 0) Fail(inName, "empty: no samples to pack");
    // A stream too long for its WAV preview stops here, not at its end.
    if (wav && !WavHolds(samples + got)) TooLongForWav(samples + got);
    samples += got;
    return true;
}

// The decoding in sample order: the preview, cut to the input's length, and
// the loss against the input.
void Packing::Decoded(const int8_t* read, const int8_t* decodedAll) {
    if (preview.file == nullptr && !options.compare && !options.gated) return;
    int8_t decoded[CHUNK];
    std::memcpy(decoded, decodedAll, got);
    if (options.compare || options.gated) loss.Add(read, decoded, got);
    if (preview.file == nullptr) return;
    if (wav) ToWavSamples(decoded, got);
    Put(preview, decoded, got);
}

void Packing::ShowProgress() {
    if (!plan.live) return;
    if (expected)
        std::fprintf(stderr, "\r%s: chunk %llu of %llu", inName.c_str(), static_cast<unsigned long long>(chunk),
                     static_cast<unsigned long long>((expected + CHUNK - 1) / CHUNK));
    else
        std::fprintf(stderr, "\r%s: chunk %llu", inName.c_str(), static_cast<unsigned long long>(chunk));
}

void Packing::PackChunks() {
    // The classic training's generator runs through every chunk: one thread.
    if (threads > 1 && encoding.effort > 0 && pipeline.Start(encoding, threads) > 0) return PackChunksSpread();
    while (ReadChunk(original)) {
        (void)ombrisk_encode_chunk(encoder, original, got, record);  // got is 1 to CHUNK: it cannot fail
        Put(out, record, RECORD);
        Decoded(original, ombrisk_encoder_decoded(encoder));
        chunk++;
        ShowProgress();
    }
}

// The chunks read ahead while the workers pack them, and written back in
// order: the same outputs, lines and failures as on one thread.
void Packing::PackChunksSpread() {
    for (bool more = true;;) {
        while (more && !pipeline.Full()) {
            more = ReadChunk(pipeline.NextInput());
            if (more) pipeline.Submit(got);
        }
        if (pipeline.Empty()) break;
        const ChunkPipeline::Slot& s = pipeline.Oldest();
        got = s.got;
        Put(out, s.record, RECORD);
        Decoded(s.original, s.decoded);
        pipeline.Release();
        chunk++;
        ShowProgress();
    }
    pipeline.Stop();
}

void Packing::Commit() {
    if (preview.file != nullptr && wav && samples != expected) {
        // A descriptor of the caller's is never rewound: its writes may go to its end.
        if (preview.fd < 0 && std::fseek(preview.file, 0, SEEK_SET) == 0) {
            PutWavHeader(preview, samples, previewRate);
        } else if (expected) {
            Fail(preview.name, "the input was not as long as it said");
        }
    }
    // The packed file and its preview stand or fall together: both complete
    // before either takes its name, and a name that cannot be taken gives
    // back the other's; a signal waits until both are named or neither.
    for (Output* o : {&out, &preview}) {
        if (o->file == nullptr) continue;
        const std::string why = CompleteOutput(*o);
        if (!why.empty()) Fail(o->shown, why);
    }
    Output* failed = nullptr;
    const std::string why = NameTogether({&out, &preview}, failed);
    if (!why.empty()) Fail(failed->shown, why);
}

// The measurement on standard output, unless any output of the run goes
// there; before the files are put in place, so that a measurement lost
// fails the file like any other lost output.
void Packing::Measure() {
    if (!options.compare) return;
    PutMeasurement((options.inputs.size() > 1 ? inName + ": " : std::string()) + loss.Report(), plan.textAside);
}

// A summary line where progress was shown, ending it before the measurement
// can follow it on the same terminal.
void Packing::Report() {
    reported = true;
    const std::string clipping = Clipping();
    if (plan.watched)
        std::fprintf(stderr, "%s%s: %llu chunks to %s%s\n", plan.live ? "\r" : "", inName.c_str(),
                     static_cast<unsigned long long>(chunk), ToStandardOutput(out) ? "standard output" : out.name.c_str(),
                     clipping.c_str());
    else if (!options.quiet && input.Clipped())
        std::fprintf(stderr, "ombrisk-pack: %s: %s clipped\n", inName.c_str(), Samples(input.Clipped()).c_str());
}

// ", 3 samples clipped" when the rounding to 8 bits clipped any, else empty.
std::string Packing::Clipping() const {
    const uint64_t clipped = input.Clipped();
    return clipped ? ", " + Samples(clipped) + " clipped" : "";
}

// The gate as it was given: the fewest decimals that read back as the same
// number (26.76815, which %g would shorten to 26.7681).
std::string GateText(double gate) {
    char text[64];
    for (int decimals = 0; decimals <= 17; decimals++) {
        std::snprintf(text, sizeof text, "%.*f", decimals, gate);
        if (std::strtod(text, nullptr) == gate) return text;
    }
    std::snprintf(text, sizeof text, "%.17g", gate);
    return text;
}

// An SNR below the gate with two decimals, or as many more as it takes for
// the line to show it below: 26.7681 against 26.7682, never a rounded 26.77.
std::string SnrBelow(double snr, double gate) {
    char text[64];
    for (int decimals = 2; decimals <= 17; decimals++) {
        std::snprintf(text, sizeof text, "%.*f", decimals, snr);
        if (std::strtod(text, nullptr) < gate) return text;
    }
    std::snprintf(text, sizeof text, "%.17g", snr);
    return text;
}

// Whether the file's SNR is below --min-snr; if so, its line says so. An SNR
// equal to the gate passes it, a decoding without error passes any gate,
// and a silent input decoded with any error passes none.
bool Packing::BelowGate() {
    const double snr = loss.Snr();
    if (!options.gated || snr >= options.minSnr) return false;
    const std::string gate = GateText(options.minSnr);
    char line[160];
    if (snr == -HUGE_VAL)
        std::snprintf(line, sizeof line, "SNR none (the sample is silent), below --min-snr=%s: not written", gate.c_str());
    else
        std::snprintf(line, sizeof line, "SNR %s dB, below --min-snr=%s: not written", SnrBelow(snr, options.minSnr).c_str(),
                      gate.c_str());
    const uint64_t clipped = input.Clipped();
    Failed((inName + ": " + line + (clipped ? " (" + Samples(clipped) + " clipped)" : "")).c_str());
    reported = true;
    return true;
}

void Packing::Finish() {
    pipeline.Stop();
    ombrisk_encoder_free(encoder);
    encoder = nullptr;
    AbandonOutput(out);
    AbandonOutput(preview);
    input.Close();
}

// One line, written whole: others may be written at once from other threads.
void Packing::Failed(const char* text) {
    if (plan.live && chunk > 0 && !reported) std::fputc('\n', stderr);
    SayFailed("ombrisk-pack", text);
}

Outcome Packing::Run() {
    try {
        Begin();
        OpenIn();
        CheckPreview();
        OpenOuts();
        StartPreview();
        PackChunks();
        if (BelowGate()) {
            Measure();
            Finish();
            return BELOW_GATE;
        }
        Report();
        Measure();
        Commit();
        return PACKED;
    } catch (const Stop& stop) {
        Failed(stop.text.c_str());
    }
    Finish();
    return FAILED;
}

// The input numbered index packed on its own, its chunks on `threads` threads.
Outcome PackFile(const Plan& plan, int index, int threads) {
    return RunFile<Packing>("ombrisk-pack", plan.options.inputs[static_cast<std::size_t>(index)], FAILED, plan, index,
                            threads);
}

// Several files at once, on threads that each take the next input still to
// pack: every file has its own encoder, so the bytes cannot depend on how
// many run together. With fewer files than jobs, the jobs a file thread
// does not take go to its chunks, shared out as evenly as they go. A signal
// ends them all at once (one process), and the signal handler removes every
// temporary file they hold.
Outcome PackAtOnce(const Plan& plan) {
    const int files = static_cast<int>(plan.options.inputs.size());
    const int jobs = plan.options.jobs;
    const int fileThreads = std::min(jobs, files);
    std::atomic<int> next{0};
    std::atomic<int> worst{PACKED};
    auto work = [&](int t) {
        const int share = jobs / fileThreads + (t < jobs % fileThreads ? 1 : 0);
        for (int i; (i = next++) < files;) {
            const int o = PackFile(plan, i, share);
            for (int w = worst; o > w && !worst.compare_exchange_weak(w, o);) {
            }
        }
    };
    std::vector<std::thread> threads;
    try {
        for (int t = 1; t < fileThreads; t++) threads.emplace_back(work, t);
    } catch (const std::system_error&) {
        // Fewer threads than asked for: the ones there are share the files.
    } catch (const std::bad_alloc&) {
    }
    work(0);
    for (std::thread& t : threads) t.join();
    return static_cast<Outcome>(worst.load());
}

// What follows from the command line for the whole run: who sees progress,
// which outputs land on the same file, and where -c's lines go.
void Prepare(Plan& plan) {
    const Options& options = plan.options;
    plan.watched = !options.quiet && isatty(STDERR_FILENO);
    plan.live = plan.watched && options.jobs == 1;
    std::vector<std::string> outputs;
    for (const std::string& in : options.inputs) outputs.push_back(plan.OutName(in));
    plan.owner = FindOwners(outputs);
    plan.textAside = AnyIntoStandardOutput(outputs) || AnyIntoStandardOutput({options.sapName, options.wavName});
}

int Pack(Plan& plan) {
    const Options& options = plan.options;
    if (options.rateGiven)
        for (const std::string& in : options.inputs)
            if (RateStated(options, in)) return Wrong(in + ": " + RATE_STATED);
    if (options.resample) {
        const std::string why = LoadResampler();
        if (!why.empty()) {
            std::fprintf(stderr, "ombrisk-pack: %s\n", why.c_str());
            return 1;
        }
    }
    Prepare(plan);
    const int files = static_cast<int>(options.inputs.size());
    // Each file written at once holds its packed file, its preview and, for
    // a moment, the scratch copy of an input that cannot seek.
    HoldOutputs(3 * std::min(options.jobs, files));
    if (options.jobs > 1 && files > 1) return Status(PackAtOnce(plan));
    Outcome worst = PACKED;
    // One input: every job goes to its chunks.
    for (int i = 0; i < files; i++) worst = std::max(worst, PackFile(plan, i, options.jobs));
    return Status(worst);
}

}  // namespace
}  // namespace pack

// Out of memory before any file is open (the command line, the table of
// outputs) ends the run through StartTool, with the message every failure has.
int PackMain(int argc, char** argv) {
    pack::Plan plan;
    const int status = pack::ParseOptions(argc, argv, plan.options);
    if (status >= 0) return status;
    return pack::Pack(plan);
}
