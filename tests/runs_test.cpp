// Whole runs of the built tools where what one chunk or one file leaves
// behind must not reach the next one, and where a harder training must not
// sound worse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "run.h"

namespace {

constexpr std::size_t kChunk = 32768;

Outcome Pack(const std::vector<std::string>& args, const fs::path& dir) { return Run(OMBRISK_PACK_BIN, args, dir); }

// A melody of three voices and a swell, `seed` choosing the pitch, as signed
// bytes, loud from its first sample.
std::vector<uint8_t> Music(std::size_t n, int seed = 1) {
    std::vector<uint8_t> v(n);
    for (std::size_t i = 0; i < n; i++) {
        const double t = static_cast<double>(i);
        const double x = 60 * std::sin(t * 0.021 * seed) * std::sin(t * 0.0009) + 20 * std::sin(t * (0.3 + 0.01 * seed)) +
                         40 * std::cos(t * 0.05 * seed);
        v[i] = static_cast<uint8_t>(static_cast<int8_t>(std::lround(x)));
    }
    return v;
}

int Signed(uint8_t b) { return static_cast<int8_t>(b); }

// Total squared error of a decoding against the original over [from, to).
int64_t Error(const std::vector<uint8_t>& original, const std::vector<uint8_t>& decoded, std::size_t from, std::size_t to) {
    int64_t e = 0;
    for (std::size_t i = from; i < to; i++) e += int64_t{Signed(original[i]) - Signed(decoded[i])} * (Signed(original[i]) - Signed(decoded[i]));
    return e;
}

int64_t Power(const std::vector<uint8_t>& original, std::size_t from, std::size_t to) {
    int64_t p = 0;
    for (std::size_t i = from; i < to; i++) p += int64_t{Signed(original[i])} * Signed(original[i]);
    return p;
}

// A run that packs song.sam without the filter and writes its decoding to
// song.sap.
struct Unfiltered {
    bool classicTool;  // ombrisk itself, or else ombrisk-pack
    std::vector<std::string> options;
};

std::string Describe(const Unfiltered& u) {
    std::string s = u.classicTool ? "ombrisk" : "ombrisk-pack";
    for (const std::string& o : u.options) s += " " + o;
    return s;
}

const Unfiltered kUnfiltered[] = {
    {true, {"-l"}},
    {true, {"-e", "-l"}},
    {false, {}},
    {false, {"--layout=interleaved"}},
    {false, {"--classic"}},
    {false, {"--classic", "--layout=interleaved"}},
    {false, {"--effort=1"}},
    {false, {"--effort=3"}},
};

// Two chunks, music and digital silence, in either order. The searches keep
// the distinct vectors of the chunk they last saw, and a table kept past its
// chunk decodes the silence as the music's codewords, or the music as one
// codeword. Silence must come back as silence exactly, and music far above
// its loss.
TEST(ChunkAfterChunk, SilenceDecodesAsSilenceAndMusicAsMusic) {
    const std::vector<uint8_t> music = Music(kChunk), silence(kChunk, 0);
    for (bool musicFirst : {true, false}) {
        std::vector<uint8_t> sample = musicFirst ? music : silence;
        sample.insert(sample.end(), musicFirst ? silence.begin() : music.begin(), musicFirst ? silence.end() : music.end());
        const std::size_t silent = musicFirst ? kChunk : 0, loud = musicFirst ? 0 : kChunk;
        for (const Unfiltered& u : kUnfiltered) {
            const std::string what = Describe(u) + (musicFirst ? ", music then silence" : ", silence then music");
            Scratch s;
            WriteFile(s / "song.sam", sample);
            std::vector<std::string> args = u.classicTool ? std::vector<std::string>{"song"} : std::vector<std::string>{"song.sam", "-q", "--sap=song.sap"};
            args.insert(args.end(), u.options.begin(), u.options.end());
            Outcome o = u.classicTool ? Ombrisk(args, s.dir()) : Pack(args, s.dir());
            ASSERT_EQ(o.status, 0) << what << ": " << o.err;
            const std::vector<uint8_t> decoded = ReadFile(s / "song.sap");
            ASSERT_EQ(decoded.size(), 2 * kChunk) << what;
            EXPECT_TRUE(std::all_of(decoded.begin() + silent, decoded.begin() + silent + kChunk, [](uint8_t b) { return b == 0; }))
                << what << ": the silence";
            // 10 dB: the loss a tenth of the music's power.
            EXPECT_LT(10 * Error(sample, decoded, loud, loud + kChunk), Power(sample, loud, loud + kChunk)) << what << ": the music";
        }
    }
}

// Effort 3 draws more seeds to merge and trains longer, trials included: on
// these its decoding's total error is at most effort 2's.
TEST(Efforts, TheHighestLosesNoMoreThanTheDefault) {
    struct Case {
        const char* name;
        std::vector<uint8_t> sample;
    } cases[] = {
        {"music", Music(2 * kChunk + 1000)},
        {"higher music", Music(kChunk, 3)},
        {"music with hiss", [] {
             std::vector<uint8_t> v = Music(kChunk, 2);
             uint32_t r = 9;
             for (uint8_t& b : v) {
                 r = r * 1103515245u + 12345u;
                 b = static_cast<uint8_t>(std::clamp(Signed(b) + static_cast<int>(r >> 16 & 15) - 8, -128, 127));
             }
             return v;
         }()},
    };
    for (const Case& c : cases)
        for (const char* layout : {"--layout=straight", "--layout=interleaved"}) {
            Scratch s;
            WriteFile(s / "song.sam", c.sample);
            int64_t error[4] = {};
            for (const char* effort : {"2", "3"}) {
                Outcome o = Pack({"song.sam", "-q", "-f", layout, std::string("--effort=") + effort, "--sap=song.sap"}, s.dir());
                ASSERT_EQ(o.status, 0) << o.err;
                error[effort[0] - '0'] = Error(c.sample, ReadFile(s / "song.sap"), 0, c.sample.size());
            }
            EXPECT_LE(error[3], error[2]) << c.name << ", " << layout;
        }
}

// Several inputs in one run, in every order: each file is what packing it
// alone writes (the filter's state, the generators and the chunk count start
// afresh with each file). b fills its last chunk, so the filter would go on
// from its last sample, where the others end in the zeros that complete
// their chunk.
TEST(SeveralInputs, EachIsPackedAsIfAlone) {
    const std::vector<std::string> names{"a.sam", "b.sam", "c.sam"};
    const std::vector<std::vector<uint8_t>> samples{Music(kChunk + 3000, 1), Music(2 * kChunk, 2), Music(kChunk / 2, 3)};
    const std::vector<std::vector<std::string>> optionSets{
        {}, {"--filter"}, {"--classic"}, {"--classic", "--filter"}, {"--layout=interleaved", "--filter"}, {"--filter", "-j", "3"},
    };
    for (const auto& options : optionSets) {
        std::string what;
        for (const std::string& o : options) what += o + " ";
        const std::string ext = std::find(options.begin(), options.end(), "--layout=interleaved") != options.end() ? ".vce" : ".vcs";
        std::vector<std::vector<uint8_t>> alone;
        for (std::size_t i = 0; i < names.size(); i++) {
            Scratch s;
            WriteFile(s / names[i], samples[i]);
            std::vector<std::string> args = options;
            args.push_back(names[i]);
            ASSERT_EQ(Pack(args, s.dir()).status, 0) << what;
            alone.push_back(ReadFile((s / names[i]).replace_extension(ext)));
            ASSERT_FALSE(alone.back().empty()) << what << names[i];
        }
        std::vector<int> order{0, 1, 2};
        do {
            Scratch s;
            std::vector<std::string> args = options;
            for (int i : order) {
                WriteFile(s / names[i], samples[i]);
                args.push_back(names[i]);
            }
            Outcome o = Pack(args, s.dir());
            ASSERT_EQ(o.status, 0) << what << o.err;
            for (int i : order)
                EXPECT_TRUE(ReadFile((s / names[i]).replace_extension(ext)) == alone[i])
                    << what << names[i] << " after " << (i == order[0] ? "nothing" : "others") << ", order "
                    << order[0] << order[1] << order[2];
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

}  // namespace
