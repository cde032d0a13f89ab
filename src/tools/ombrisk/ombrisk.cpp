// The working state, the usage text, the allocation of the buffers and the
// chunk loop.
#include "tools/ombrisk/classic.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tools/ombrisk/report.h"
#include "tools/common/safety.h"

#if defined(__unix__) || defined(__APPLE__)
#include <termios.h>
#include <unistd.h>
#define OMBRISK_POSIX 1
#elif defined(_WIN32)
#include <conio.h>
#include <io.h>
#endif

int enc = 1;
int filter = 1;
int savep = 1;
int8_t prevfil = 0;
const char* filename = nullptr;
std::FILE* fr = nullptr;
std::FILE* fw = nullptr;
std::FILE* fn = nullptr;
const char* flag_read = "rb";
const char* flag_write = "wb";
std::vector<char> msg;  // sized when first needed: nothing is allocated before main
int32_t pack_len = 0;

ombrisk::Encoder* encoder = nullptr;

int8_t* lbufor = nullptr;
int8_t* bufor = nullptr;
int8_t* bbufor = nullptr;
int16_t* cbufor = nullptr;
int32_t* vbufor = nullptr;
uint8_t* packed = nullptr;

long chunks = 0;
int32_t ilre = 0;
int status = 0;
std::vector<char> filesam, filevcs, filesap;

void* (*allocate)(std::size_t) = std::malloc;

static const char USAGE[] =
    "Ombrisk 1.0b - a samples compressor, based on vector quantization.\n"
    "Written by the Ombrisk authors, last updated on 22 December 2026.\n"
    "usage:\n"
    "OMBRISK filename [options]\n"
    "filename - a sample with extension .SAM\n"
    "\t    (give me only name - without extension)\n"
    "Avaiable options:\n"
    "  -e  - turns off encoding (better do it)\n"
    "  -l  - turns off low pass filter\n"
    "  -s  - turns off saving decompressed sample\n"
    "More:\tlook for OMBRISK.TXT.\n"
    "\n";

// Waits for one key, without echo, when a person is at the console. From a
// script or a pipe there is nobody to press it, so there is no wait at all.
static void WaitKey() {
#ifdef OMBRISK_POSIX
    if (!isatty(STDIN_FILENO)) return;
    termios saved;
    if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
        char key;
        (void)!read(STDIN_FILENO, &key, 1);
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    }
#elif defined(_WIN32)
    // The console's own key read: no echo, no Enter needed.
    if (!_isatty(0)) return;
    (void)_getch();
#endif
}

void Prompt() {
    std::fputs(USAGE, stdout);
    std::fflush(stdout);  // the whole text is on the screen before the wait
    WaitKey();
    std::exit(-1);
}

// Every block of the encoder comes from allocate; the encoder is kept to the
// end of the process (a second Init, as the tests make, gives the first back).
void Init() {
    ombrisk::FreeEncoder(encoder);
    encoder = ombrisk::NewEncoder({.interleaved = enc, .filter = filter, .effort = 0}, allocate, std::free);
    if (encoder == nullptr) Error("memory allocation");
    lbufor = encoder->samples;
    bufor = encoder->vectors;
    bbufor = encoder->book;
    cbufor = encoder->counts;
    vbufor = encoder->sums;
    packed = encoder->indices;
    pack_len = VECS;
}

void LowPass() { ombrisk::LowPass(encoder->kernels, lbufor, prevfil); }
void Encode() { ombrisk::Encode(enc == 1, lbufor, bufor); }
void Uncode() { ombrisk::Uncode(enc == 1, bufor, lbufor); }

// The line each iteration of the classic training prints: how many
// codewords were left empty and reseeded.
static void ReportIteration(void*, int iteration, int reseeded) {
    if (reseeded != 0)
        std::printf(". %d iterations to go\t    %d\n", ITERATIONS - 1 - iteration, reseeded);
    else
        std::printf("# %d iterations to go\n", ITERATIONS - 1 - iteration);
}

void PackBuffer() { ombrisk::ClassicTraining(*encoder, encoder->classic, encoder->kernels, ReportIteration, nullptr); }

// Formats text (one "%s") with a file name into msg, enlarging msg for a name
// of any length, and ends the run with it.
[[noreturn]] static void FileError(const char* text, const std::vector<char>& name) {
    int need = std::snprintf(nullptr, 0, text, name.data());
    msg.resize(std::max<std::size_t>(MSG, need + 1));
    std::snprintf(msg.data(), msg.size(), text, name.data());
    Error(msg.data());
}

static std::vector<char> Named(const char* ext) {
    std::size_t len = std::strlen(filename);
    std::vector<char> name(filename, filename + len);
    name.insert(name.end(), ext, ext + std::strlen(ext) + 1);
    return name;
}

void MakeNames() {
    filesam = Named(".sam");
    filevcs = Named(".vcs");
    if (enc == 1) filevcs[filevcs.size() - 2] = 'e';  // ".vce": interleaved vectors
    filesap = Named(".sap");
}

// Only a regular file has a length to measure and an end to reach; anything
// else (a directory above all) is refused before an output file is touched.
void CountChunks() {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::file_status st = fs::status(filesam.data(), ec);
    if (!ec && fs::exists(st) && !fs::is_regular_file(st))
        FileError("unable to open file:\n %s", filesam);
    std::FILE* f = std::fopen(filesam.data(), flag_read);
    if (f == nullptr) {
        chunks = 1;  // the open in OpenFiles reports it
        return;
    }
    std::fclose(f);
    std::uintmax_t len = fs::file_size(filesam.data(), ec);
    if (ec) len = 0;
    chunks = static_cast<long>(len / CHUNK + (len % CHUNK != 0 ? 1 : 0));
    if (chunks == 0) Error("File too short!");
}

// An output that is the sample (a hard or symbolic link to it), or a ".sap"
// name that is the packed file, would be emptied by its open: refused with
// that output's open message before anything is truncated. The ".sap" name is
// checked once more after the packed file exists, for a link that only
// then finds it.
void OpenFiles() {
    fr = std::fopen(filesam.data(), flag_read);
    if (fr == nullptr) FileError("unable to open file:\n %s", filesam);
    if (SameFile(filevcs.data(), fr)) FileError("unable to open file:\n %s", filevcs);
    if (savep == 1 && (SameFile(filesap.data(), fr) || SameFile(filesap.data(), filevcs.data())))
        FileError("unable to open file:\n %s", filesap);
    fw = std::fopen(filevcs.data(), flag_write);
    if (fw == nullptr) FileError("unable to open file:\n %s", filevcs);
    if (savep == 1) {
        if (SameFile(filesap.data(), fw)) FileError("unable to open file:\n %s", filesap);
        fn = std::fopen(filesap.data(), flag_write);
        if (fn == nullptr) FileError("unable to open file:\n %s", filesap);
    }
}

// A read that stops short at the end of the file is completed with zeros and
// the run goes on; a read that fails is fatal.
void ReadChunk() {
    ilre = static_cast<int32_t>(std::fread(lbufor, 1, CHUNK, fr));
    if (ilre != CHUNK && std::ferror(fr)) FileError("unable to read file:\n %s", filesam);
    CompleteChunk();
}

void CompleteChunk() {
    if (ilre != CHUNK) std::memset(lbufor + ilre, 0, CHUNK - ilre);
}

std::array<Block, 2> RecordBlocks() { return {{{bbufor, BOOK}, {packed, static_cast<std::size_t>(pack_len)}}}; }

// Each block is pushed through to the file at once, so that a full disk is
// caught at the chunk it happens in, not hidden in a buffer until the close.
static void WriteBlock(std::FILE* f, const void* data, std::size_t size,
                       const std::vector<char>& name) {
    if (std::fwrite(data, 1, size, f) != size || std::fflush(f) != 0)
        FileError("unable to write file:\n %s", name);
}

void SaveChunk() {
    if (savep == 1) {
        Uncode();
        WriteBlock(fn, lbufor, CHUNK, filesap);
    }
    for (const Block& b : RecordBlocks()) WriteBlock(fw, b.data, b.size, filevcs);
}

// A failed close of either output means data may not have reached the disk.
void CloseFiles() {
    std::fclose(fr);
    status = 0;
    if (std::fclose(fw) != 0) status = -1;
    if (savep == 1 && std::fclose(fn) != 0) status = -1;
}

void DoIt() {
    MakeNames();
    CountChunks();
    OpenFiles();
    std::printf("Quantization in progress:\n");
    for (long i = 0; i < chunks; i++) {
        ReadChunk();
        std::printf("Buffer length: %ld bytes.\n", static_cast<long>(ilre));
        if (filter == 1) LowPass();
        Encode();
        std::printf("I'm packing now chunk number %ld of %ld.\n", i + 1, chunks);
        PackBuffer();
        SaveChunk();
    }
    CloseFiles();
}
