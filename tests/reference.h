// An independent model of the whole compressor, written straight from the
// rules of the format with none of the tool's code: plain containers, one
// function per rule. Tests hold the tool's files and console text against it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ref {

using Vec = std::array<int, 4>;

// s = s * 22695477 + 1 mod 2^32; a draw is bits 16..30 of the new state.
struct Lcg {
    uint32_t s = 1;
    int Next() {
        s = static_cast<uint32_t>((static_cast<uint64_t>(s) * 22695477u + 1u) & 0xFFFFFFFFu);
        return static_cast<int>((s >> 16) & 0x7FFF);
    }
};

inline int FloorDiv4(int d) { return d >= 0 ? d / 4 : -((-d + 3) / 4); }

inline int Distance(const Vec& a, const Vec& b) {
    int d = 0;
    for (int c = 0; c < 4; c++) d += std::abs(a[c] - b[c]);
    return d;
}

// The first of the nearest codewords.
inline int Nearest(const Vec& v, const std::vector<Vec>& book) {
    std::vector<int> d;
    for (const Vec& w : book) d.push_back(Distance(v, w));
    return static_cast<int>(std::min_element(d.begin(), d.end()) - d.begin());
}

struct Output {
    std::vector<uint8_t> packed;  // records: 1024 codebook bytes, 8192 index bytes
    std::vector<uint8_t> sap;     // 32768 samples per chunk
    std::string console;
};

// Decodes one 9216-byte record into its 32768 samples.
inline std::vector<int> DecodeRecord(const uint8_t* rec, bool interleaved) {
    std::vector<int> out(32768);
    for (int n = 0; n < 8192; n++)
        for (int c = 0; c < 4; c++) {
            int v = static_cast<int8_t>(rec[4 * rec[1024 + n] + c]);
            out[interleaved ? n + 8192 * c : 4 * n + c] = v;
        }
    return out;
}

inline Output Compress(const std::vector<uint8_t>& sample, bool interleaved, bool lowpass,
                       bool save) {
    Output out;
    Lcg lcg;
    int prev = 0;  // the last raw sample of the chunk before
    std::size_t chunks = (sample.size() + 32767) / 32768;
    out.console = "Quantization in progress:\n";
    for (std::size_t ch = 0; ch < chunks; ch++) {
        std::size_t begin = ch * 32768;
        std::size_t got = std::min<std::size_t>(32768, sample.size() - begin);
        std::vector<int> x(32768, 0);
        for (std::size_t i = 0; i < got; i++) x[i] = static_cast<int8_t>(sample[begin + i]);
        out.console += "Buffer length: " + std::to_string(got) + " bytes.\n";
        if (lowpass) {
            std::vector<int> y(32768);
            y[0] = x[0] - FloorDiv4(x[0] - prev);
            for (int i = 1; i < 32768; i++) y[i] = x[i] - FloorDiv4(x[i] - y[i - 1]);
            prev = x[32767];
            x = y;
        }
        std::vector<Vec> vecs(8192);
        for (int n = 0; n < 8192; n++)
            for (int c = 0; c < 4; c++) vecs[n][c] = interleaved ? x[n + 8192 * c] : x[4 * n + c];
        out.console += "I'm packing now chunk number " + std::to_string(ch + 1) + " of " +
                       std::to_string(chunks) + ".\n";

        std::vector<Vec> book(256);
        for (int k = 0; k < 256; k++) book[k] = vecs[32 * k];
        for (int it = 0; it < 4; it++) {
            std::vector<Vec> sum(256, Vec{});
            std::vector<int> count(256, 0);
            for (const Vec& v : vecs) {
                int b = Nearest(v, book);
                for (int c = 0; c < 4; c++) sum[b][c] += v[c];
                count[b]++;
            }
            int empty = 0;
            for (int k = 0; k < 256; k++) {
                if (count[k] == 0) {
                    empty++;
                    for (int c = 0; c < 4; c++) book[k][c] = lcg.Next() * 255 / 32768 - 127;
                } else {
                    for (int c = 0; c < 4; c++) book[k][c] = sum[k][c] / count[k];  // toward zero
                }
            }
            std::string left = std::to_string(3 - it);
            out.console += empty ? ". " + left + " iterations to go\t    " + std::to_string(empty) + "\n"
                                 : "# " + left + " iterations to go\n";
        }
        for (const Vec& w : book)
            for (int c = 0; c < 4; c++) out.packed.push_back(static_cast<uint8_t>(w[c]));
        for (const Vec& v : vecs) out.packed.push_back(static_cast<uint8_t>(Nearest(v, book)));
        if (save) {
            std::vector<int> dec = DecodeRecord(out.packed.data() + ch * 9216, interleaved);
            for (int v : dec) out.sap.push_back(static_cast<uint8_t>(v));
        }
    }
    return out;
}

}  // namespace ref
