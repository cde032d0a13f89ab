// The player's decoder (include/ombrisk_play.h), here compiled as C++: on a
// record made by hand, against samples worked out from the format; and on
// files the tools packed, against ombrisk-unpack's decoding of every sample,
// one at a time and in the pieces a player's callback asks for.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ombrisk.h"
#include "ombrisk_play.h"
#include "run.h"

namespace {

// Both headers in one program, and the same format in both.
static_assert(OMBRISK_STRAIGHT == 0 && OMBRISK_INTERLEAVED == 1, "the player's layouts are ombrisk_layout's");
static_assert(OMBRISK_PLAY_CHUNK == OMBRISK_CHUNK && OMBRISK_PLAY_RECORD == OMBRISK_RECORD, "one record format");

constexpr uint32_t CHUNK = OMBRISK_PLAY_CHUNK;

// Vector n's index is 7n mod 256, and byte c of codeword k is k + 64c mod 256.
std::vector<uint8_t> HandRecord() {
    std::vector<uint8_t> record(OMBRISK_PLAY_RECORD);
    for (int k = 0; k < 256; k++)
        for (int c = 0; c < 4; c++) record[4 * k + c] = static_cast<uint8_t>(k + 64 * c);
    for (int n = 0; n < 8192; n++) record[1024 + n] = static_cast<uint8_t>(7 * n);
    return record;
}

TEST(Play, SamplesOfARecordByHand) {
    const std::vector<uint8_t> record = HandRecord();
    const struct {
        int layout;
        uint32_t n;
        int expected;
    } cases[] = {
        // straight: sample n is byte n % 4 of vector n / 4's codeword
        {0, 0, 0},
        {0, 5, 71},         // vector 1, index 7, byte 1: 7 + 64
        {0, 11, -50},       // vector 2, index 14, byte 3: 14 + 192 = 206
        {0, 32767, -71},    // vector 8191, index 57337 % 256 = 249, byte 3: 441 % 256 = 185
        // interleaved: sample n is byte n / 8192 of vector n % 8192's codeword
        {1, 1, 7},          // vector 1, byte 0
        {1, 8193, 71},      // vector 1, byte 1
        {1, 16421, -125},   // vector 37, index 259 % 256 = 3, byte 2: 3 + 128
        {1, 24578, -50},    // vector 2, byte 3
        {1, 32767, -71},    // vector 8191, byte 3
        // a sample number past the record is taken modulo 32768
        {0, 32768 + 5, 71},
        {1, 3 * 32768 + 8193, 71},
        {0, 0xFFFFFFFFu, -71},
        {1, 0xFFFFFFFFu, -71},
        // any layout but 1 reads as straight
        {2, 5, 71},
        {-1, 5, 71},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ombrisk_play_sample(record.data(), c.layout, c.n), c.expected)
            << "layout " << c.layout << ", sample " << c.n;
}

// ombrisk_play_fill from `from` against ombrisk_play_sample, and nothing
// written before or after the count asked for.
void ExpectFillIsSamples(const uint8_t* record, int layout, uint32_t from, uint32_t count) {
    constexpr int8_t GUARD = 0x5A;
    constexpr uint32_t PAD = 8;
    std::vector<int8_t> out(count + 2 * PAD, GUARD);
    ombrisk_play_fill(record, layout, from, out.data() + PAD, count);
    for (uint32_t i = 0; i < PAD; i++) {
        ASSERT_EQ(out[i], GUARD) << "written before the buffer: layout " << layout << ", from " << from;
        ASSERT_EQ(out[PAD + count + i], GUARD) << "written past the count: layout " << layout << ", from " << from;
    }
    for (uint32_t i = 0; i < count; i++)
        ASSERT_EQ(out[PAD + i], ombrisk_play_sample(record, layout, from + i))
            << "layout " << layout << ", from " << from << ", count " << count << ", sample " << i;
}

TEST(Play, FillIsSampleBySample) {
    const std::vector<uint8_t> record = HandRecord();
    // Starts on every position of a vector, across a quarter's end, a
    // record's end (on to its start again), and the end of uint32_t.
    const uint32_t starts[] = {0, 1, 2, 3, 4, 5, 8187, 8190, 8191, 8192, 16383, 24575, 32764, 32765, 32767,
                               32768, 0xFFFFFFF0u};
    const uint32_t counts[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 255, 256, 8193};
    for (int layout : {0, 1, 7})
        for (uint32_t from : starts)
            for (uint32_t count : counts) ExpectFillIsSamples(record.data(), layout, from, count);
    for (int layout : {0, 1}) ExpectFillIsSamples(record.data(), layout, 12345, 3 * CHUNK + 3);
}

// Every sample of every record of a file the tools packed against
// ombrisk-unpack's decoding of it: one at a time, and in the pieces of
// changing sizes a player's callback asks for.
void ExpectPlaysAsUnpacked(const std::string& sound, const std::vector<std::string>& pack, const std::string& name,
                           int layout) {
    Scratch s;
    ASSERT_EQ(::Run(OMBRISK_SYNTH, {sound + ".sam", "3", sound}, s.dir()).status, 0);
    Outcome o = ::Run(pack[0], std::vector<std::string>(pack.begin() + 1, pack.end()), s.dir());
    ASSERT_EQ(o.status, 0) << pack[0] << ": " << o.out << o.err;
    o = Unpack({name, "-q", "-o", "decoded.sap"}, s.dir());
    ASSERT_EQ(o.status, 0) << name << ": " << o.err;

    const std::vector<uint8_t> packed = ReadFile(s / name);
    const std::vector<uint8_t> sap = ReadFile(s / "decoded.sap");
    const size_t records = packed.size() / OMBRISK_PLAY_RECORD;
    ASSERT_EQ(records, 3u) << name;  // 66150 samples: two chunks and most of a third
    ASSERT_EQ(packed.size(), records * OMBRISK_PLAY_RECORD) << name;
    ASSERT_EQ(sap.size(), records * CHUNK) << name;
    for (size_t r = 0; r < records; r++) {
        const uint8_t* record = packed.data() + r * OMBRISK_PLAY_RECORD;
        const int8_t* expected = reinterpret_cast<const int8_t*>(sap.data() + r * CHUNK);
        for (uint32_t n = 0; n < CHUNK; n++)
            ASSERT_EQ(ombrisk_play_sample(record, layout, n), expected[n]) << name << " record " << r << " sample " << n;
        std::vector<int8_t> out(CHUNK);
        const uint32_t pieces[] = {1, 3, 256, 5, 4096, 2, 255, 9000, 4};
        uint32_t from = 0, k = 0;
        while (from < CHUNK) {
            uint32_t count = pieces[k++ % (sizeof pieces / sizeof pieces[0])];
            if (count > CHUNK - from) count = CHUNK - from;
            ombrisk_play_fill(record, layout, from, out.data() + from, count);
            from += count;
        }
        ASSERT_EQ(out, std::vector<int8_t>(expected, expected + CHUNK)) << name << " record " << r;
        ExpectFillIsSamples(record, layout, CHUNK - 1000, 3000);  // on round to the record's start
    }
}

// A tune and white noise (every byte of the codebooks in use, the most
// negative included), packed by both tools in both layouts.
TEST(PlayPacked, ClassicInterleaved) {  // ombrisk's defaults: tune.vce, filtered
    ExpectPlaysAsUnpacked("tune", {OMBRISK_BIN, "tune", "-s"}, "tune.vce", 1);
}
TEST(PlayPacked, ClassicStraight) {
    ExpectPlaysAsUnpacked("noise", {OMBRISK_BIN, "noise", "-e", "-l", "-s"}, "noise.vcs", 0);
}
TEST(PlayPacked, RefinedInterleaved) {
    ExpectPlaysAsUnpacked("noise", {OMBRISK_PACK_BIN, "noise.sam", "-q", "--layout=interleaved"}, "noise.vce", 1);
}
TEST(PlayPacked, RefinedStraight) {  // ombrisk-pack's defaults: tune.vcs
    ExpectPlaysAsUnpacked("tune", {OMBRISK_PACK_BIN, "tune.sam", "-q"}, "tune.vcs", 0);
}

}  // namespace
