// ombrisk-unpack: decodes a packed file back into samples, as raw signed
// 8-bit (".sap", byte for byte what ombrisk writes) or as an 8-bit WAV, and
// optionally measures the loss against the original sample.
#include "unpack.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "ombrisk.h"
#include "quantizer.h"
#include "transforms.h"

namespace fs = std::filesystem;

namespace {

const char USAGE[] =
    "usage: ombrisk-unpack PACKED [-o OUTPUT] [-w RATE] [-c SAMPLE]\n"
    "Decodes a packed file (.vce interleaved, .vcs straight) into samples.\n"
    "  -o OUTPUT  where to write (default: PACKED with its extension replaced)\n"
    "  -w RATE    write a WAV file (8-bit mono PCM, RATE Hz, 1..384000) instead of .sap\n"
    "  -c SAMPLE  compare with SAMPLE (.sam) and print the SNR and the largest error\n"
    "  -h         show this text\n";

constexpr long MAX_RATE = 384000;
constexpr int WAV_HEADER = 44;

// One run's state, set afresh by every call of UnpackMain.
std::string packedName, outName, sampleName;
long rate = 0;  // 0: raw ".sap" output
std::string tempName;
std::FILE* in = nullptr;
std::FILE* out = nullptr;
std::FILE* ref = nullptr;

// How a run ends early: once every file is closed and the unfinished output
// removed, UnpackMain prints the text (on standard output for status 0, the
// help, else on standard error) and returns the status.
struct Stop {
    int status;
    std::string text;
};

[[noreturn]] void Fail(const std::string& text, int status = 1) { throw Stop{status, text + "\n"}; }

[[noreturn]] void Usage(const std::string& text) { throw Stop{2, text + "\n" + USAGE}; }

void Reset() {
    packedName.clear();
    outName.clear();
    sampleName.clear();
    rate = 0;
    tempName.clear();
    in = out = ref = nullptr;
}

void CloseAll() {
    for (std::FILE** f : {&in, &out, &ref})
        if (*f != nullptr) {
            std::fclose(*f);
            *f = nullptr;
        }
    if (!tempName.empty()) std::remove(tempName.c_str());
    tempName.clear();
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void ParseArgs(int argc, char** argv) {
    for (int a = 1; a < argc; a++) {
        std::string arg = argv[a];
        if (arg == "-h" || arg == "--help") throw Stop{0, USAGE};
        if (arg == "-o" || arg == "-w" || arg == "-c") {
            if (a + 1 >= argc) Usage("option " + arg + " needs a value");
            std::string value = argv[++a];
            if (arg == "-o") outName = value;
            if (arg == "-c") sampleName = value;
            if (arg == "-w") {
                char* end = nullptr;
                errno = 0;
                long r = std::strtol(value.c_str(), &end, 10);
                if (value.empty() || *end != '\0' || errno != 0 || r < 1 || r > MAX_RATE)
                    Usage("rate must be a whole number from 1 to 384000: " + value);
                rate = r;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            Usage("unknown option " + arg);
        } else if (packedName.empty()) {
            packedName = arg;
        } else {
            Usage("one packed file only");
        }
    }
    if (packedName.empty()) Usage("no packed file named");

    std::string ext = packedName.size() >= 4 ? Lower(packedName.substr(packedName.size() - 4)) : "";
    if (ext == ".vce")
        enc = 1;
    else if (ext == ".vcs")
        enc = 0;
    else
        Fail(packedName + ": unknown extension (expected .vce or .vcs)", 2);
    if (outName.empty()) outName = packedName.substr(0, packedName.size() - 4) + (rate ? ".wav" : ".sap");
}

// Opens a fresh file beside the output; it becomes the output only once it is
// complete, so a failed run leaves nothing behind.
void OpenTemp() {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; attempt++) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".part-%08x", static_cast<unsigned>(rd()));
        std::string name = outName + suffix;
        out = std::fopen(name.c_str(), "wbx");
        if (out != nullptr) {
            tempName = name;
            return;
        }
        if (errno != EEXIST) break;
    }
    Fail(outName + ": cannot create: " + std::strerror(errno));
}

void Put(const void* data, std::size_t size) {
    if (std::fwrite(data, 1, size, out) != size) Fail(outName + ": write failed: " + std::strerror(errno));
}

void PutLE(uint32_t v, int bytes) {
    unsigned char b[4];
    for (int i = 0; i < bytes; i++) b[i] = static_cast<unsigned char>(v >> (8 * i));
    Put(b, static_cast<std::size_t>(bytes));
}

void WavHeader(uint32_t dataBytes) {
    Put("RIFF", 4);
    PutLE(WAV_HEADER - 8 + dataBytes, 4);
    Put("WAVEfmt ", 8);
    PutLE(16, 4);                          // format chunk size
    PutLE(1, 2);                           // PCM
    PutLE(1, 2);                           // mono
    PutLE(static_cast<uint32_t>(rate), 4);
    PutLE(static_cast<uint32_t>(rate), 4); // bytes per second: one byte a sample
    PutLE(1, 2);                           // block align
    PutLE(8, 2);                           // bits per sample
    Put("data", 4);
    PutLE(dataBytes, 4);
}

void Run(int argc, char** argv) {
    ParseArgs(argc, argv);

    std::error_code ec;
    if (!fs::is_regular_file(packedName, ec)) Fail(packedName + ": no such file");
    std::uintmax_t size = fs::file_size(packedName, ec);
    if (ec) Fail(packedName + ": cannot measure: " + ec.message());
    if (size == 0) Fail(packedName + ": empty file");
    if (size % RECORD != 0)
        Fail(packedName + ": length " + std::to_string(size) + " is not a whole number of " +
             std::to_string(RECORD) + "-byte records");
    const std::uintmax_t records = size / RECORD;
    const std::uintmax_t samples = records * CHUNK;
    if (rate && samples > 0xFFFFFFFFu - WAV_HEADER) Fail(packedName + ": too long for a WAV file");

    in = std::fopen(packedName.c_str(), "rb");
    if (in == nullptr) Fail(packedName + ": cannot open: " + std::strerror(errno));
    std::uintmax_t refLength = 0;
    if (!sampleName.empty()) {
        if (!fs::is_regular_file(sampleName, ec)) Fail(sampleName + ": no such file");
        refLength = fs::file_size(sampleName, ec);
        if (refLength == 0) Fail(sampleName + ": empty file");
        if (refLength > samples)
            Fail(sampleName + ": longer (" + std::to_string(refLength) + " samples) than the decoding (" +
                 std::to_string(samples) + ")");
        ref = std::fopen(sampleName.c_str(), "rb");
        if (ref == nullptr) Fail(sampleName + ": cannot open: " + std::strerror(errno));
    }

    if (lbufor == nullptr) Init();
    OpenTemp();
    if (rate) WavHeader(static_cast<uint32_t>(samples));

    double signal = 0, noise = 0;
    int largest = 0;
    std::uintmax_t compared = 0;
    static int8_t original[CHUNK];
    for (std::uintmax_t r = 0; r < records; r++) {
        if (std::fread(bbufor, 1, BOOK, in) != BOOK || std::fread(packed, 1, VECS, in) != VECS)
            Fail(packedName + ": read failed");
        Unpack();
        Uncode();
        if (ref != nullptr && compared < refLength) {
            std::size_t want = static_cast<std::size_t>(std::min<std::uintmax_t>(CHUNK, refLength - compared));
            if (std::fread(original, 1, want, ref) != want) Fail(sampleName + ": read failed");
            for (std::size_t i = 0; i < want; i++) {
                int x = original[i], e = x - lbufor[i];
                signal += double(x) * x;
                noise += double(e) * e;
                largest = std::max(largest, std::abs(e));
            }
            compared += want;
        }
        if (rate)
            for (int i = 0; i < CHUNK; i++) lbufor[i] = static_cast<int8_t>(static_cast<uint8_t>(lbufor[i] + 128));
        Put(lbufor, CHUNK);
    }
    if (std::fclose(out) != 0) {
        out = nullptr;
        Fail(outName + ": write failed: " + std::strerror(errno));
    }
    out = nullptr;
    fs::rename(tempName, outName, ec);
    if (ec) Fail(outName + ": cannot rename into place: " + ec.message());
    tempName.clear();

    std::fclose(in);
    in = nullptr;
    if (ref != nullptr) {
        std::fclose(ref);
        ref = nullptr;
        if (noise == 0)
            std::printf("SNR: inf dB (no error), largest error: 0\n");
        else
            std::printf("SNR: %.2f dB, largest error: %d\n", 10 * std::log10(signal / noise), largest);
    }
}

}  // namespace

int UnpackMain(int argc, char** argv) {
    Reset();
    try {
        Run(argc, argv);
        return 0;
    } catch (const Stop& stop) {
        CloseAll();
        if (stop.status == 0)
            std::fputs(stop.text.c_str(), stdout);
        else
            std::fprintf(stderr, "ombrisk-unpack: %s", stop.text.c_str());
        return stop.status;
    }
}
