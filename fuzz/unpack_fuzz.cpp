// ombrisk-unpack on arbitrary packed files. Every run must end in one of two
// ways: status 0 with an output of the right length holding exactly the
// decoding of the records, or a non-zero status with nothing left behind.
//
// Input: byte 0 options (bit 0 straight ".vcs" instead of ".vce", bit 1 WAV
// output, bit 2 compare with a sample, bit 3 upper-case extension), then the
// packed file. The sample compared with is the packed file's own bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/unpack/unpack.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t RECORD = 9216, CHUNK = 32768, BOOK = 1024, WAV_HEADER = 44;

fs::path dir;

[[noreturn]] void Broken(const std::string& what) {
    std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
    std::abort();
}

void Write(const fs::path& p, const uint8_t* data, std::size_t size) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!f) Broken("cannot write the fixture " + p.string());
}

std::vector<uint8_t> Read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char tmpl[] = "/tmp/ombrisk-unpack-fuzz-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) Broken("no scratch folder");
    dir = tmpl;
    // The SNR line goes to standard output. Refusals go to standard error,
    // which -close_fd_mask=2 silences while keeping the fuzzer's own reports.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
    std::atexit([] { fs::remove_all(dir); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return -1;
    const bool straight = data[0] & 1, wav = data[0] & 2, compare = data[0] & 4, upper = data[0] & 8;
    const uint8_t* file = data + 1;
    const std::size_t length = size - 1;

    std::string ext = straight ? ".vcs" : ".vce";
    if (upper) ext = straight ? ".VCS" : ".VCE";
    const fs::path packedPath = dir / ("in" + ext);
    const fs::path outPath = dir / (wav ? "in.wav" : "in.sap");
    const fs::path samplePath = dir / "ref.sam";
    Write(packedPath, file, length);
    if (compare) Write(samplePath, file, length);

    std::vector<std::string> args = {"ombrisk-unpack", packedPath.string()};
    if (wav) args.insert(args.end(), {"-w", "8000"});
    if (compare) args.insert(args.end(), {"-c", samplePath.string()});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    int status = UnpackMain(static_cast<int>(argv.size()), argv.data());

    const bool decodable = length > 0 && length % RECORD == 0;
    if (status == 0) {
        if (!decodable) Broken("decoded a file that is not whole records");
        std::vector<uint8_t> out = Read(outPath);
        const std::size_t header = wav ? WAV_HEADER : 0;
        const std::size_t records = length / RECORD;
        if (out.size() != header + records * CHUNK) Broken("output of the wrong length");
        for (std::size_t r = 0; r < records; r++) {
            const uint8_t* rec = file + r * RECORD;
            for (std::size_t n = 0; n < CHUNK / 4; n++)
                for (std::size_t c = 0; c < 4; c++) {
                    std::size_t at = straight ? 4 * n + c : n + CHUNK / 4 * c;
                    uint8_t want = rec[4 * rec[BOOK + n] + c];
                    if (wav) want = static_cast<uint8_t>(want + 128);
                    if (out[header + r * CHUNK + at] != want) Broken("a sample decoded wrongly");
                }
        }
    } else {
        if (decodable) Broken("refused a file of whole records");
        if (status != 1) Broken("refused with status " + std::to_string(status));
        if (fs::exists(outPath)) Broken("a refusal left an output behind");
    }
    // Nothing but the fixtures and the output may be in the folder.
    for (const auto& entry : fs::directory_iterator(dir)) {
        fs::path p = entry.path();
        if (p != packedPath && p != samplePath && p != outPath) Broken("stray file " + p.string());
    }
    fs::remove(packedPath);
    fs::remove(samplePath);
    fs::remove(outPath);
    return 0;
}
