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
#include "tools/pack/condition.h"
#include "tools/pack/pack_options.h"
#include "format/wav.h"

namespace pack {
namespace {

constexpr int CHUNK = OMBRISK_CHUNK;
constexpr int RECORD = OMBRISK_RECORD;

// What every file's packing reads, set from the command line before the
// first file starts and never changed while files are packed.
bool watched = false;  // a person sees standard error: a line per file
bool live = false;     // and one file at a time: the chunk count as it goes
bool textAside = false;  // records or samples go to standard output: -c's lines go to standard error

// An input's name with its extension replaced by the layout's (names.h).
// With --output-dir the name goes into that folder; standard input's output
// stays standard output.
std::string DefaultName(const std::string& in) {
    if (in == "-") return "-";
    const std::string name = WithExtension(in, interleaved == 1 ? ".vce" : ".vcs");
    return outDir.empty() ? name : InFolder(outDir, name);
}

std::string OutName(const std::string& in) { return outName.empty() ? DefaultName(in) : outName; }

// For each input, the earlier one whose packed file lands on the same file
// (the first to name it keeps it), or -1.
std::vector<int> owner;

void FindOwners() {
    std::vector<std::string> outputs;
    for (const std::string& in : inputs) outputs.push_back(OutName(in));
    owner = ::FindOwners(outputs);
}

struct Stop {
    std::string text;
};

[[noreturn]] void Fail(const std::string& name, const std::string& why) { throw Stop{name + ": " + why}; }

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
bool RateStated(const std::string& in) {
    if (raw || in == "-") return false;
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
    explicit Packing(int index) : current(index), inName(inputs[static_cast<std::size_t>(index)]) {}
    ~Packing() { Finish(); }
    Packing(const Packing&) = delete;
    Packing& operator=(const Packing&) = delete;

    // How it ended; a failure, or a file below --min-snr, is reported and
    // leaves no output behind.
    Outcome Run();

private:
    int current;             // the input's number on the command line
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
    ombrisk_encoder* encoder = nullptr;  // the file's: every chunk goes through it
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
    bool ReadChunk();
    void PutRecord() { Put(out, record, RECORD); }
    void Decoded();
    void ShowProgress();
    void Report();
    void Measure();
    bool BelowGate();
    std::string Clipping() const;
    void Commit();
    void Finish();

    void Put(Output& o, const void* data, std::size_t size);
    void PutWavHeader(uint64_t length);
    [[noreturn]] void TooLongForWav(uint64_t length);
    void Failed(const char* text);
};

// Everything a file's packing depends on starts as it does in a new
// process: its own encoder, with the classic generator and the filter state
// at their start.
void Packing::Begin() {
    ombrisk_options options;
    ombrisk_options_init(&options);
    options.layout = interleaved == 1 ? OMBRISK_INTERLEAVED : OMBRISK_STRAIGHT;
    options.filter = lowpass;
    options.effort = classic == 1 ? 0 : level;
    if (ombrisk_encoder_new(&options, &encoder) != OMBRISK_OK) Fail(inName, "out of memory");
}

void Packing::OpenIn() {
    if (ClosedStandardInput(inName)) Fail("standard input", "is closed");
    const std::string why = input.Open(inName, raw, rate, Treatment{resample, gain, normalize});
    if (!why.empty()) Fail(inName, why);
    if (rateGiven && input.StatedRate() != 0) Fail(inName, RATE_STATED);
    expected = input.Length();
    previewRate = input.Rate();
}

[[noreturn]] void Packing::TooLongForWav(uint64_t length) {
    Fail(wavName, "too long for a WAV file: " + std::to_string(length) + " samples or more, at most " +
                      std::to_string(WAV_MAX_SAMPLES));
}

// A WAV preview that cannot hold the input is refused before any work, when
// the input's length is known.
void Packing::CheckPreview() {
    if (!wavName.empty() && !WavHolds(expected)) TooLongForWav(expected);
}

void Packing::Open(Output& o, const std::string& name) {
    const std::string why = OpenOutput(o, name, force, inputs);
    if (!why.empty()) Fail(o.shown.empty() ? name : o.shown, why);
}

void Packing::OpenOuts() {
    const std::string name = OutName(inName);
    if (owner[static_cast<std::size_t>(current)] >= 0)
        Fail(name, "is also the output of " + inputs[static_cast<std::size_t>(owner[static_cast<std::size_t>(current)])]);
    Open(out, name);
    // A file below the gate is never seen, which only one put in place at the end can promise.
    const char* const asItGoes = "is written as it goes: --min-snr cannot hold it back";
    if (gated && !HeldUntilCommit(out)) Fail(out.shown, asItGoes);
    wav = !wavName.empty();
    const std::string previewName = wav ? wavName : sapName;
    if (!previewName.empty()) {
        Open(preview, previewName);
        // Both written to one file would land over each other.
        if (SameOutput(preview, out)) Fail(previewName, "is the same file as the packed output");
        if (gated && !HeldUntilCommit(preview)) Fail(preview.shown, asItGoes);
    }
    // The measurement needs a standard output to go to, when no output does.
    if (compare && !textAside && StandardOutputClosed()) Fail("standard output", "is closed");
}

void Packing::Put(Output& o, const void* data, std::size_t size) {
    const std::string why = WriteOutput(o, data, size);
    if (!why.empty()) Fail(o.shown, why);
}

// The length of a WAV preview is the input's, when it is known in advance;
// otherwise the header says the most a WAV holds until it is written again
// at the end, where the file can be rewound (a temporary file always can).
void Packing::PutWavHeader(uint64_t length) {
    uint8_t header[WAV_HEADER];
    WavHeader(header, static_cast<uint32_t>(length), static_cast<uint32_t>(previewRate));
    Put(preview, header, WAV_HEADER);
}

void Packing::StartPreview() {
    if (preview.file != nullptr && wav) PutWavHeader(expected ? expected : WAV_MAX_SAMPLES);
}

bool Packing::ReadChunk() {
    std::string why;
    got = input.Read(original, CHUNK, why);
    if (!why.empty()) Fail(inName, why);
    if (got == 0 && chunk > 0) return false;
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
void Packing::Decoded() {
    if (preview.file == nullptr && !compare && !gated) return;
    int8_t decoded[CHUNK];
    std::memcpy(decoded, ombrisk_encoder_decoded(encoder), got);
    if (compare || gated) loss.Add(original, decoded, got);
    if (preview.file == nullptr) return;
    if (wav) ToWavSamples(decoded, got);
    Put(preview, decoded, got);
}

void Packing::ShowProgress() {
    if (!live) return;
    if (expected)
        std::fprintf(stderr, "\r%s: chunk %llu of %llu", inName.c_str(), static_cast<unsigned long long>(chunk),
                     static_cast<unsigned long long>((expected + CHUNK - 1) / CHUNK));
    else
        std::fprintf(stderr, "\r%s: chunk %llu", inName.c_str(), static_cast<unsigned long long>(chunk));
}

void Packing::PackChunks() {
    while (ReadChunk()) {
        (void)ombrisk_encode_chunk(encoder, original, got, record);  // got is 1 to CHUNK: it cannot fail
        PutRecord();
        Decoded();
        chunk++;
        ShowProgress();
    }
}

void Packing::Commit() {
    if (preview.file != nullptr && wav && samples != expected) {
        // A descriptor of the caller's is never rewound: its writes may go to its end.
        if (preview.fd < 0 && std::fseek(preview.file, 0, SEEK_SET) == 0) {
            PutWavHeader(samples);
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
    if (!compare) return;
    const std::string line = (inputs.size() > 1 ? inName + ": " : std::string()) + loss.Report();
    const std::string why = textAside ? PrintAsideLine(line) : PrintLine(line);
    if (!why.empty()) Fail(textAside ? "standard error" : "standard output", why);
}

// A summary line where progress was shown, ending it before the measurement
// can follow it on the same terminal.
void Packing::Report() {
    reported = true;
    const std::string clipping = Clipping();
    if (watched)
        std::fprintf(stderr, "%s%s: %llu chunks to %s%s\n", live ? "\r" : "", inName.c_str(),
                     static_cast<unsigned long long>(chunk), ToStandardOutput(out) ? "standard output" : out.name.c_str(),
                     clipping.c_str());
    else if (!quiet && input.Clipped())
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
    if (!gated || snr >= minSnr) return false;
    const std::string gate = GateText(minSnr);
    char line[160];
    if (snr == -HUGE_VAL)
        std::snprintf(line, sizeof line, "SNR none (the sample is silent), below --min-snr=%s: not written", gate.c_str());
    else
        std::snprintf(line, sizeof line, "SNR %s dB, below --min-snr=%s: not written", SnrBelow(snr, minSnr).c_str(),
                      gate.c_str());
    const uint64_t clipped = input.Clipped();
    Failed((inName + ": " + line + (clipped ? " (" + Samples(clipped) + " clipped)" : "")).c_str());
    reported = true;
    return true;
}

void Packing::Finish() {
    ombrisk_encoder_free(encoder);
    encoder = nullptr;
    AbandonOutput(out);
    AbandonOutput(preview);
    input.Close();
}

// One line, written whole: others may be written at once from other threads.
void Packing::Failed(const char* text) {
    if (live && chunk > 0 && !reported) std::fputc('\n', stderr);
    std::fflush(stdout);
    std::fprintf(stderr, "ombrisk-pack: %s\n", text);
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
    } catch (const std::bad_alloc&) {
        // Put together without allocating: there may be no memory for it.
        std::fflush(stdout);
        std::fprintf(stderr, "ombrisk-pack: %s: out of memory\n", inName.c_str());
    }
    Finish();
    return FAILED;
}

// The input numbered index packed on its own; a packing that cannot even
// be set up (no memory for it) is a failed file like any other.
Outcome PackFile(int index) {
    try {
        return Packing(index).Run();
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        std::fprintf(stderr, "ombrisk-pack: %s: out of memory\n", inputs[static_cast<std::size_t>(index)].c_str());
        return FAILED;
    }
}

// Several files at once, on threads that each take the next input still to
// pack: every file has its own encoder, so the bytes cannot depend on how
// many run together. A signal ends them all at once (one process), and the
// signal handler removes every temporary file they hold.
Outcome PackAtOnce() {
    std::atomic<int> next{0};
    std::atomic<int> worst{PACKED};
    auto work = [&] {
        for (int i; (i = next++) < static_cast<int>(inputs.size());) {
            const int o = PackFile(i);
            for (int w = worst; o > w && !worst.compare_exchange_weak(w, o);) {
            }
        }
    };
    std::vector<std::thread> threads;
    try {
        for (int t = 1; t < jobs && t < static_cast<int>(inputs.size()); t++) threads.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer threads than asked for: the ones there are share the files.
    } catch (const std::bad_alloc&) {
    }
    work();
    for (std::thread& t : threads) t.join();
    return static_cast<Outcome>(worst.load());
}

int Pack() {
    if (rateGiven)
        for (const std::string& in : inputs)
            if (RateStated(in)) return Wrong(in + ": " + RATE_STATED);
    if (resample) {
        const std::string why = LoadResampler();
        if (!why.empty()) {
            std::fprintf(stderr, "ombrisk-pack: %s\n", why.c_str());
            return 1;
        }
    }
    watched = !quiet && isatty(STDERR_FILENO);
    live = watched && jobs == 1;
    FindOwners();
    textAside = false;
    for (const std::string& in : inputs) textAside = textAside || IntoStandardOutput(OutName(in));
    for (const std::string& name : {sapName, wavName}) textAside = textAside || (!name.empty() && IntoStandardOutput(name));
    // Each file written at once holds its packed file, its preview and, for
    // a moment, the scratch copy of an input that cannot seek.
    HoldOutputs(3 * std::min(jobs, static_cast<int>(inputs.size())));
    if (jobs > 1 && inputs.size() > 1) return Status(PackAtOnce());
    Outcome worst = PACKED;
    for (int i = 0; i < static_cast<int>(inputs.size()); i++) worst = std::max(worst, PackFile(i));
    return Status(worst);
}

}  // namespace
}  // namespace pack

// Out of memory before any file is open (the command line, the table of
// outputs) ends the run through StartTool, with the message every failure has.
int PackMain(int argc, char** argv) {
    const int status = pack::ParseOptions(argc, argv);
    if (status >= 0) return status;
    return pack::Pack();
}
