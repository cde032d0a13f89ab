// ombrisk-pack: packs sounds into the same records as ombrisk, with the
// same layouts, filter, final assignment and record, and either the classic
// training (byte for byte ombrisk's files) or the refined one.
#include "pack.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/encoder.h"
#include "common/loss.h"
#include "common/output.h"
#include "common/audio_input.h"
#include "pack_options.h"
#include "format/wav.h"

namespace pack {
namespace {

using ombrisk::CHUNK;
using ombrisk::RECORD;

// The file being packed. Every step reads and sets these; a failure throws
// Stop, and Finish closes whatever is open.
std::string inName;
uint64_t expected = 0;  // samples, when the input's length is known in advance
uint64_t samples = 0;   // read so far
uint64_t chunk = 0;     // chunks packed so far
std::size_t got = 0;    // samples in the current chunk
AudioInput input;
Output out, preview;
bool wav = false;       // the preview is a WAV
long previewRate = 0;
Loss loss;
ombrisk::Encoder* encoder = nullptr;  // the file's: every chunk goes through it
int8_t original[CHUNK];  // the current chunk as read
uint8_t record[RECORD];  // and as packed
bool watched = false;    // a person sees standard error: a line per file
bool live = false;       // and one file at a time: the chunk count as it goes

struct Stop {
    std::string text;
};

[[noreturn]] void Fail(const std::string& name, const std::string& why) { throw Stop{name + ": " + why}; }

void OpenIn() {
    const std::string why = input.Open(inName, raw);
    if (!why.empty()) Fail(inName, why);
    expected = input.Length();
    previewRate = input.Rate() ? input.Rate() : rate;
}

// An input's name with its extension replaced by the layout's. The
// extension is the file name's last dot on: not a dot of a folder's name
// ("take.2/song"), nor the leading dot of a hidden file's (".song").
std::string DefaultName(const std::string& in) {
    if (in == "-") return "-";
    const std::size_t slash = in.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = in.rfind('.');
    const std::string stem = dot != std::string::npos && dot > base ? in.substr(0, dot) : in;
    return stem + (interleaved == 1 ? ".vce" : ".vcs");
}

std::string OutName(const std::string& in) { return outName.empty() ? DefaultName(in) : outName; }

// For each input, the earlier one whose packed file lands on the same file
// (the first to name it keeps it), or -1.
std::vector<int> owner;
int current = 0;  // the input being packed

void FindOwners() {
    owner.assign(inputs.size(), -1);
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < inputs.size(); i++) {
        keys.push_back(PlaceKey(OutName(inputs[i])));
        for (std::size_t j = 0; j < i && owner[i] < 0; j++)
            if (keys[j] == keys[i]) owner[i] = static_cast<int>(j);
    }
}

void Open(Output& o, const std::string& name) {
    const std::string why = OpenOutput(o, name, force, inputs);
    if (!why.empty()) Fail(o.shown.empty() ? name : o.shown, why);
}

void OpenOuts() {
    const std::string name = OutName(inName);
    if (owner[current] >= 0) Fail(name, "is also the output of " + inputs[owner[current]]);
    Open(out, name);
    wav = !wavName.empty();
    const std::string previewName = wav ? wavName : sapName;
    if (!previewName.empty()) {
        Open(preview, previewName);
        // Both written to one file would land over each other.
        if (SameOutput(preview, out)) Fail(previewName, "is the same file as the packed output");
    }
    // The measurement needs a standard output to go to, when the packed file does not.
    if (compare && !ToStandardOutput(out) && StandardOutputClosed()) Fail("standard output", "is closed");
}

void Put(Output& o, const void* data, std::size_t size) {
    const std::string why = WriteOutput(o, data, size);
    if (!why.empty()) Fail(o.shown, why);
}

[[noreturn]] void TooLongForWav(uint64_t length) {
    Fail(wavName, "too long for a WAV file: " + std::to_string(length) + " samples or more, at most " +
                      std::to_string(WAV_MAX_SAMPLES));
}

// A WAV preview that cannot hold the input is refused before any work, when
// the input's length is known.
void CheckPreview() {
    if (!wavName.empty() && !WavHolds(expected)) TooLongForWav(expected);
}

// The length of a WAV preview is the input's, when it is known in advance;
// otherwise the header says the most a WAV holds until it is written again
// at the end, where the file can be rewound (a temporary file always can).
void PutWavHeader(uint64_t length) {
    uint8_t header[WAV_HEADER];
    WavHeader(header, static_cast<uint32_t>(length), static_cast<uint32_t>(previewRate));
    Put(preview, header, WAV_HEADER);
}

void StartPreview() {
    if (preview.file != nullptr && wav) PutWavHeader(expected ? expected : WAV_MAX_SAMPLES);
}

bool ReadChunk() {
    std::string why;
    got = input.Read(original, CHUNK, why);
    if (!why.empty()) Fail(inName, why);
    if (got == 0 && chunk > 0) return false;
    if (got == 0) Fail(inName, "empty: no samples to pack");
    // A stream too long for its WAV preview stops here, not at its end.
    if (wav && !WavHolds(samples + got)) TooLongForWav(samples + got);
    samples += got;
    return true;
}

void PutRecord() { Put(out, record, RECORD); }

// The decoding in sample order: the preview, cut to the input's length, and
// the loss against the input.
void Decoded() {
    if (preview.file == nullptr && !compare) return;
    int8_t decoded[CHUNK];
    std::memcpy(decoded, ombrisk::Decoded(*encoder), got);
    if (compare) loss.Add(original, decoded, got);
    if (preview.file == nullptr) return;
    if (wav) ToWavSamples(decoded, got);
    Put(preview, decoded, got);
}

void ShowProgress() {
    if (!live) return;
    if (expected)
        std::fprintf(stderr, "\r%s: chunk %llu of %llu", inName.c_str(), static_cast<unsigned long long>(chunk),
                     static_cast<unsigned long long>((expected + CHUNK - 1) / CHUNK));
    else
        std::fprintf(stderr, "\r%s: chunk %llu", inName.c_str(), static_cast<unsigned long long>(chunk));
}

void PackChunks() {
    while (ReadChunk()) {
        ombrisk::EncodeChunk(*encoder, original, got, record);
        PutRecord();
        Decoded();
        chunk++;
        ShowProgress();
    }
}

void Commit() {
    if (preview.file != nullptr && wav && samples != expected) {
        // A descriptor of the caller's is never rewound: its writes may go to its end.
        if (preview.fd < 0 && std::fseek(preview.file, 0, SEEK_SET) == 0) {
            PutWavHeader(samples);
        } else if (expected) {
            Fail(preview.name, "the input was not as long as it said");
        }
    }
    for (Output* o : {&out, &preview}) {
        if (o->file == nullptr) continue;
        const std::string why = CommitOutput(*o);
        if (!why.empty()) Fail(o->shown, why);
    }
}

// The measurement on standard output, unless the packed file goes there;
// before the files are put in place, so that a measurement lost fails the
// file like any other lost output.
void Measure() {
    if (!compare) return;
    const std::string line = (inputs.size() > 1 ? inName + ": " : std::string()) + loss.Report();
    if (ToStandardOutput(out)) {
        std::fprintf(stderr, "%s\n", line.c_str());
        return;
    }
    const std::string why = PrintLine(line);
    if (!why.empty()) Fail("standard output", why);
}

// A summary line where progress was shown, ending it before the measurement
// can follow it on the same terminal.
bool reported = false;

void Report() {
    reported = true;
    if (watched)
        std::fprintf(stderr, "%s%s: %llu chunks to %s\n", live ? "\r" : "", inName.c_str(), static_cast<unsigned long long>(chunk),
                     ToStandardOutput(out) ? "standard output" : out.name.c_str());
}

// Everything a file's packing depends on starts as it does in a new process.
void Begin(const std::string& name) {
    inName = name;
    expected = samples = chunk = 0;
    reported = false;
    got = 0;
    out = preview = Output{};
    loss = Loss{};
    encoder = ombrisk::NewEncoder({.interleaved = interleaved, .filter = lowpass, .effort = classic == 1 ? 0 : level});
}

void Finish() {
    ombrisk::FreeEncoder(encoder);
    encoder = nullptr;
    AbandonOutput(out);
    AbandonOutput(preview);
    input.Close();
}

bool PackFile(const std::string& name) {
    Begin(name);
    bool done = true;
    try {
        if (encoder == nullptr) Fail(name, "out of memory");
        OpenIn();
        CheckPreview();
        OpenOuts();
        StartPreview();
        PackChunks();
        Report();
        Measure();
        Commit();
    } catch (const Stop& stop) {
        if (live && chunk > 0 && !reported) std::fputc('\n', stderr);
        std::fflush(stdout);
        std::fprintf(stderr, "ombrisk-pack: %s\n", stop.text.c_str());
        done = false;
    }
    Finish();
    return done;
}

// Several files at once, each in a process of its own: no file shares any
// state with another, so the bytes cannot depend on how many run together.
// Stopping this process stops them all (see StartWorker); a worker lost to
// a signal is reported with its file.
bool PackAtOnce() {
    bool all = true;
    std::size_t next = 0;
    std::vector<std::pair<pid_t, std::size_t>> running;  // worker, its input
    while (next < inputs.size() || !running.empty()) {
        if (next < inputs.size() && static_cast<int>(running.size()) < jobs) {
            std::fflush(nullptr);
            const pid_t pid = StartWorker();
            if (pid == 0) {
                current = static_cast<int>(next);
                _exit(PackFile(inputs[next]) ? 0 : 1);
            }
            if (pid < 0) {
                std::fprintf(stderr, "ombrisk-pack: %s: cannot start: %s\n", inputs[next].c_str(), std::strerror(errno));
                all = false;
            } else {
                running.emplace_back(pid, next);
            }
            next++;
            continue;
        }
        int ws = 0;
        const pid_t pid = wait(&ws);
        if (pid < 0) break;
        WorkerEnded(pid);
        const auto worker = std::find_if(running.begin(), running.end(), [pid](const auto& r) { return r.first == pid; });
        if (worker == running.end()) continue;
        if (WIFSIGNALED(ws))
            std::fprintf(stderr, "ombrisk-pack: %s: worker killed by signal %d (%s)\n", inputs[worker->second].c_str(),
                         WTERMSIG(ws), strsignal(WTERMSIG(ws)));
        if (!WIFEXITED(ws) || WEXITSTATUS(ws) != 0) all = false;
        running.erase(worker);
    }
    return all;
}

}  // namespace
}  // namespace pack

int PackMain(int argc, char** argv) {
    using namespace pack;
    const int status = ParseOptions(argc, argv);
    if (status >= 0) return status;
    watched = !quiet && isatty(STDERR_FILENO);
    live = watched && jobs == 1;
    FindOwners();
    if (jobs > 1 && inputs.size() > 1) return PackAtOnce() ? 0 : 1;
    bool all = true;
    for (current = 0; current < static_cast<int>(inputs.size()); current++) all = PackFile(inputs[current]) && all;
    return all ? 0 : 1;
}
