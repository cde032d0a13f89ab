// WAV files read into 8-bit samples: the same bytes whichever reader the
// build has (libsndfile, or the tools' own), and the own reader's refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tools/common/audio_input.h"
#include "tools/common/wav_reader.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
void PutTag(Bytes& b, const char* tag) {
    for (int i = 0; i < 4; i++) b.push_back(static_cast<uint8_t>(tag[i]));
}

struct Format {
    uint32_t tag;      // 1 PCM, 3 float, or another
    uint32_t channels;
    uint32_t bits;
    bool extensible = false;
};

// A WAV file: its fmt chunk, any chunks given before the data, then the data
// chunk (whose size field may claim more than it holds).
Bytes Wav(const Format& f, const Bytes& data, const Bytes& before = {}, uint32_t claimed = UINT32_MAX) {
    Bytes fmt;
    Put16(fmt, f.extensible ? 0xFFFE : f.tag);
    Put16(fmt, f.channels);
    Put32(fmt, 8000);
    Put32(fmt, 8000 * f.channels * f.bits / 8);
    Put16(fmt, f.channels * f.bits / 8);
    Put16(fmt, f.bits);
    if (f.extensible) {
        Put16(fmt, 22);
        Put16(fmt, f.bits);
        Put32(fmt, 0);
        Put16(fmt, f.tag);
        const uint8_t tail[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
        fmt.insert(fmt.end(), tail, tail + 14);
    }
    Bytes b;
    PutTag(b, "RIFF");
    Put32(b, 0);  // rewritten below
    PutTag(b, "WAVE");
    PutTag(b, "fmt ");
    Put32(b, static_cast<uint32_t>(fmt.size()));
    b.insert(b.end(), fmt.begin(), fmt.end());
    b.insert(b.end(), before.begin(), before.end());
    PutTag(b, "data");
    Put32(b, claimed == UINT32_MAX ? static_cast<uint32_t>(data.size()) : claimed);
    b.insert(b.end(), data.begin(), data.end());
    const uint32_t riff = static_cast<uint32_t>(b.size() - 8);
    std::memcpy(b.data() + 4, &riff, 4);  // little-endian hosts only run this suite
    return b;
}

Bytes Le(std::initializer_list<int64_t> values, int bytes) {
    Bytes b;
    for (int64_t v : values)
        for (int i = 0; i < bytes; i++) b.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
    return b;
}
Bytes Floats(std::initializer_list<float> values) {
    Bytes b;
    for (float v : values) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        Put32(b, u);
    }
    return b;
}
Bytes Doubles(std::initializer_list<double> values) {
    Bytes b;
    for (double v : values) {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        Put32(b, static_cast<uint32_t>(u));
        Put32(b, static_cast<uint32_t>(u >> 32));
    }
    return b;
}

// A file of the given bytes, removed afterwards.
class TempFile {
public:
    explicit TempFile(const Bytes& bytes) {
        static int n = 0;
        path_ = fs::temp_directory_path() / ("ombrisk-wav-" + std::to_string(std::random_device{}()) + "-" +
                                             std::to_string(n++) + ".wav");
        std::FILE* f = std::fopen(path_.string().c_str(), "wb");
        if (f != nullptr) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    }
    ~TempFile() {
        std::error_code ec;
        fs::remove(path_, ec);
    }
    std::string name() const { return path_.string(); }

private:
    fs::path path_;
};

// The samples the tools read from the file, through the build's route.
std::vector<int> ThroughTheTools(const Bytes& file, std::string& why) {
    TempFile t(file);
    AudioInput in;
    why = in.Open(t.name(), false);
    std::vector<int> samples;
    if (!why.empty()) return samples;
    int8_t block[1000];
    std::size_t got;
    do {
        got = in.Read(block, sizeof block, why);
        samples.insert(samples.end(), block, block + got);
    } while (got > 0 && why.empty());
    return samples;
}

class Memory : public ByteSource {
public:
    explicit Memory(const Bytes& b) : b_(b) {}
    long long Read(void* to, std::size_t size) override {
        const std::size_t n = std::min(size, b_.size() - at_);
        std::memcpy(to, b_.data() + at_, n);
        at_ += n;
        return static_cast<long long>(n);
    }

private:
    const Bytes& b_;
    std::size_t at_ = 0;
};

// The samples the tools' own reader makes of the bytes; pipe: their length
// unknown in advance, as from a pipe.
std::vector<int> ThroughTheOwnReader(const Bytes& file, std::string& why, bool pipe = false) {
    Memory m(file);
    WavReader r;
    why = r.Start(m, pipe ? -1 : static_cast<long long>(file.size()));
    std::vector<int> samples;
    if (!why.empty()) return samples;
    std::vector<double> frames(100 * static_cast<std::size_t>(r.Channels()));
    std::size_t got;
    do {
        got = r.ReadFrames(m, frames.data(), 100, why);
        for (std::size_t i = 0; i < got; i++)
            samples.push_back(ToSample(&frames[i * static_cast<std::size_t>(r.Channels())], r.Channels()));
    } while (got > 0 && why.empty());
    return samples;
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const Bytes kList = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};  // an odd chunk, padded

// A data chunk of two 16-bit samples, 256 and 512.
Bytes DataChunk() { return {'d', 'a', 't', 'a', 4, 0, 0, 1, 0, 2}; }

// The file with chunks after its data (an odd data chunk padded first),
// its RIFF size counting them; or with bytes appended as they are.
Bytes WithAfter(Bytes file, const Bytes& chunks) {
    if (file.size() % 2 == 1) file.push_back(0);
    file.insert(file.end(), chunks.begin(), chunks.end());
    const uint32_t riff = static_cast<uint32_t>(file.size() - 8);
    std::memcpy(file.data() + 4, &riff, 4);
    return file;
}
Bytes Beyond(Bytes file, const Bytes& bytes) {
    file.insert(file.end(), bytes.begin(), bytes.end());
    return file;
}

// Expected samples worked out by hand: a b-bit s is s / 2^(b-1) of full
// scale, 8-bit WAV is unsigned (u - 128), and the average of the channels
// times 128 is rounded to the nearest whole number, halves upward, clipped.
struct Golden {
    const char* what;
    Bytes file;
    std::vector<int> want;
};

std::vector<Golden> GoldenCases() {
    return {
        {"8-bit, unsigned", Wav({1, 1, 8}, {0, 128, 255, 129}), {-128, 0, 127, 1}},
        {"16-bit", Wav({1, 1, 16}, Le({383, 384, -384, -385, 32767, -32768}, 2)), {1, 2, -1, -2, 127, -128}},
        {"24-bit stereo", Wav({1, 2, 24}, Le({655360, 720896, -655360, -720896, 8388607, 8388607}, 3)), {11, -10, 127}},
        {"32-bit", Wav({1, 1, 32}, Le({5 << 24, -2147483648LL, 2147483647}, 4)), {5, -128, 127}},
        {"32-bit float", Wav({3, 1, 32}, Floats({0.5f, -0.25f, 2.0f, kNaN, -1.0f})), {64, -32, 127, 0, -128}},
        {"64-bit float", Wav({3, 1, 64}, Doubles({3 / 128.0, -1.0, 1e300})), {3, -128, 127}},
        {"extensible 16-bit stereo", Wav({1, 2, 16, true}, Le({1024, 1536, -1024, -1536}, 2)), {5, -5}},
        {"extensible 32-bit float, three channels", Wav({3, 3, 32, true}, Floats({0.25f, 0.25f, 0.25f})), {32}},
        {"a chunk of odd size before the data", Wav({1, 1, 16}, Le({256, 512}, 2), kList), {1, 2}},
        {"data that claims more than the file holds, a frame cut short",
         Wav({1, 2, 16}, Le({256, 256, 512, 512, 768}, 2), {}, 1000), {1, 2}},
        {"data that claims less than the file holds", Wav({1, 1, 16}, Le({256, 512, 768}, 2), {}, 4), {1, 2}},
        // What follows the samples is looked at for a second data chunk:
        // other chunks, or a claim past the end, are no second sound.
        {"a chunk after the data", WithAfter(Wav({1, 1, 16}, Le({256, 512}, 2)), kList), {1, 2}},
        {"a chunk after odd data, past its padding", WithAfter(Wav({1, 1, 8}, {129, 130, 131}), kList), {1, 2, 3}},
        {"data that claims more than the file holds, where a data chunk would follow",
         Wav({1, 1, 16}, Le({256, 512, 0x6164, 0x6174, 4, 0, 1, 0}, 2), {}, 1000), {1, 2, 97, 97, 0, 0, 0, 0}},
        {"a chunk after the data that claims more than the file holds",
         Beyond(Wav({1, 1, 16}, Le({256, 512}, 2)), {'L', 'I', 'S', 'T', 100, 0, 0, 0, 'd', 'a', 't', 'a'}), {1, 2}},
    };
}

TEST(WavReading, GivesTheSamplesWorkedOutByHand) {
    for (const Golden& c : GoldenCases()) {
        SCOPED_TRACE(c.what);
        std::string why;
        EXPECT_EQ(ThroughTheTools(c.file, why), c.want);
        EXPECT_EQ(why, "");
        EXPECT_EQ(ThroughTheOwnReader(c.file, why), c.want);
        EXPECT_EQ(why, "");
    }
}

// From a pipe the length is unknown until the end: the same samples.
TEST(WavReading, OwnReaderGivesTheSameFromAStream) {
    for (const Golden& c : GoldenCases()) {
        SCOPED_TRACE(c.what);
        std::string why;
        EXPECT_EQ(ThroughTheOwnReader(c.file, why, true), c.want);
    }
}

// What the own reader does not read, it refuses, saying what it is.
TEST(WavReading, OwnReaderRefusesWhatItDoesNotRead) {
    Bytes noData = Wav({1, 1, 16}, {});
    noData.resize(noData.size() - 8);
    Bytes noFmt = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E', 'd', 'a', 't', 'a', 0, 0, 0, 0};
    Bytes wrongAlign = Wav({1, 2, 16}, Le({1, 2}, 2));
    wrongAlign[32] = 3;  // block align 3 for two 16-bit channels
    Bytes otherGuid = Wav({1, 1, 16, true}, Le({1}, 2));
    otherGuid[20 + 2 + 24 + 4] ^= 1;
    const struct {
        const char* what;
        Bytes file;
        const char* reason;
    } cases[] = {
        {"ADPCM", Wav({2, 1, 4}, {1, 2}), "format 2, 4 bits"},
        {"12-bit PCM", Wav({1, 1, 12}, {1, 2}), "format 1, 12 bits"},
        {"16-bit float", Wav({3, 1, 16}, {1, 2}), "format 3, 16 bits"},
        {"an extensible subformat of another family", otherGuid, "subformat"},
        {"no channels", Wav({1, 0, 16}, {}), "no channels"},
        {"frames that are not the samples side by side", wrongAlign, "side by side"},
        {"no data chunk", noData, "no data chunk"},
        {"no fmt chunk", noFmt, "before its fmt chunk"},
        {"two data chunks", WithAfter(Wav({1, 1, 16}, Le({256, 512}, 2)), DataChunk()), "two data chunks"},
        {"two data chunks, another chunk between them", WithAfter(Wav({1, 1, 16}, Le({256, 512}, 2)), Beyond(kList, DataChunk())),
         "two data chunks"},
        {"two data chunks, the first of odd size", WithAfter(Wav({1, 1, 8}, {1, 2, 3}), DataChunk()), "two data chunks"},
        {"a header cut short", Bytes{'R', 'I', 'F', 'F', 4, 0}, "ends in its header"},
        {"RIFF of another kind", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}, "no RIFF WAVE header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        ThroughTheOwnReader(c.file, why);
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        ThroughTheOwnReader(c.file, why, true);
        EXPECT_NE(why.find(c.reason), std::string::npos) << "from a stream: " << why;
#ifndef OMBRISK_SNDFILE
        // The tools say the same (libsndfile reads some of these).
        std::string tools;
        ThroughTheTools(c.file, tools);
        EXPECT_NE(tools.find(c.reason), std::string::npos) << tools;
#endif
    }
}

#ifdef OMBRISK_SNDFILE
// On a build with libsndfile, the own reader gives libsndfile's samples,
// byte for byte, on files of every format it reads with random samples.
TEST(WavReading, OwnReaderGivesTheBytesOfLibsndfile) {
    std::mt19937 random(7);
    for (const Format& f : {Format{1, 1, 8}, Format{1, 2, 16}, Format{1, 3, 24}, Format{1, 2, 32}, Format{3, 1, 32},
                            Format{3, 2, 64}, Format{1, 5, 24, true}, Format{3, 2, 32, true}}) {
        SCOPED_TRACE(std::to_string(f.tag) + "/" + std::to_string(f.channels) + "/" + std::to_string(f.bits));
        Bytes data(f.channels * f.bits / 8 * 3001);
        for (uint8_t& b : data) b = static_cast<uint8_t>(random());
        if (f.tag == 3) {
            // Numbers near full scale (and some far beyond), no NaN patterns by chance.
            std::uniform_real_distribution<double> near(-1.5, 1.5);
            for (std::size_t at = 0; at + f.bits / 8 <= data.size(); at += f.bits / 8) {
                const double x = near(random);
                const float y = static_cast<float>(x);
                if (f.bits == 32) std::memcpy(&data[at], &y, 4);
                else std::memcpy(&data[at], &x, 8);
            }
        }
        const Bytes file = Wav(f, data, kList);
        std::string why, own;
        const std::vector<int> want = ThroughTheTools(file, why);
        ASSERT_EQ(why, "");
        ASSERT_EQ(want.size(), 3001u);
        EXPECT_EQ(ThroughTheOwnReader(file, own), want);
        EXPECT_EQ(own, "");
    }
}
#endif

}  // namespace
