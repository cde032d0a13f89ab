#include "engine/distinct.h"

#include <cstring>
#include <utility>

#include "engine/state.h"

namespace ombrisk {

void FindDistinct(Encoder& e) {
    const int8_t* bufor = e.bufor;
    auto& [distinctWord, distinctCount, distinctOf, distinctFirst, distinct, seen, seenValid, key, spare] = e.distinct;
    if (seenValid && std::memcmp(seen, bufor, CHUNK) == 0) return;
    std::memcpy(seen, bufor, CHUNK);
    seenValid = true;
    // Each vector as its word above its number, sorted by word with a stable
    // radix sort, one byte of the word a pass: equal vectors end up side by
    // side in order of position, the first of each run its first
    // appearance. Four passes whatever the vectors, so no chunk can make it
    // slow (a hash table with a fixed hash can be filled with vectors that
    // all collide).
    constexpr int INDEX_BITS = 16;  // a vector's number, VECS of them, below the word
    static_assert(VECS <= (1 << INDEX_BITS));
    uint32_t start[DIM][256] = {};
    for (int n = 0; n < VECS; n++) {
        uint32_t w;
        std::memcpy(&w, bufor + DIM * n, DIM);
        key[n] = uint64_t{w} << INDEX_BITS | static_cast<uint64_t>(n);
        for (int b = 0; b < DIM; b++) start[b][w >> (8 * b) & 0xFF]++;
    }
    uint64_t* from = key;
    uint64_t* to = spare;
    for (int b = 0; b < DIM; b++) {
        uint32_t at = 0;
        for (uint32_t& s : start[b]) {
            const uint32_t count = s;
            s = at;
            at += count;
        }
        const int shift = INDEX_BITS + 8 * b;
        for (int i = 0; i < VECS; i++) to[start[b][from[i] >> shift & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    // The first vector equal to each, kept in distinctOf for now.
    constexpr uint64_t INDEX = (uint64_t{1} << INDEX_BITS) - 1;
    for (int i = 0, head = 0; i < VECS; i++) {
        if ((from[i] >> INDEX_BITS) != (from[head] >> INDEX_BITS)) head = i;
        distinctOf[from[i] & INDEX] = static_cast<uint16_t>(from[head] & INDEX);
    }
    // Numbered in order of position: a vector's first is never after it, so
    // the first's number is known by then.
    distinct = 0;
    for (int n = 0; n < VECS; n++) {
        const int head = distinctOf[n];
        if (head == n) {
            std::memcpy(&distinctWord[distinct], bufor + DIM * n, DIM);
            distinctFirst[distinct] = static_cast<uint16_t>(n);
            distinctCount[distinct] = 0;
            distinctOf[n] = static_cast<uint16_t>(distinct++);
        } else {
            distinctOf[n] = distinctOf[head];
        }
        distinctCount[distinctOf[n]]++;
    }
}

void FindDistinctCodewords(const int8_t* bbufor, uint8_t* sameAs) {
    constexpr int TABLE = 2 * WORDS;  // open addressing, at most half full
    uint32_t word[TABLE];
    int16_t owner[TABLE];
    for (int16_t& o : owner) o = -1;
    for (int k = 0; k < WORDS; k++) {
        uint32_t w;
        std::memcpy(&w, bbufor + DIM * k, DIM);
        uint32_t h = (w * 0x9E3779B1u) >> 23;  // top 9 bits
        while (owner[h] >= 0 && word[h] != w) h = (h + 1) & (TABLE - 1);
        if (owner[h] < 0) {
            owner[h] = static_cast<int16_t>(k);
            word[h] = w;
        }
        sameAs[k] = static_cast<uint8_t>(owner[h]);
    }
}

}  // namespace ombrisk
