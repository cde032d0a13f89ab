#include "engine/distinct.h"

#include <cstring>
#include <utility>

#include "engine/state.h"

namespace ombrisk {

namespace {

// The tables by a hash table: one probe or two a vector on nearly every
// chunk. Its hash is fixed and public, so vectors chosen to collide could
// make a chunk probe some 8192^2 / 2 times; past PROBES in all it gives up
// (false), having cost no more than that.
bool HashDistinct(Distinct& d, const int8_t* vectors) {
    auto& [distinctWord, distinctCount, distinctOf, distinctFirst, distinct, seen, seenValid, slot, key, spare] = d;
    constexpr int BITS = 14;  // open addressing, at most half full: every equal vector is found
    constexpr uint32_t MASK = (1u << BITS) - 1;
    constexpr long PROBES = 4L * VECS;
    static_assert(sizeof slot / sizeof slot[0] == 1u << BITS);
    std::memset(slot, -1, sizeof slot);
    distinct = 0;
    long probes = 0;
    for (int n = 0; n < VECS; n++) {
        uint32_t w;
        std::memcpy(&w, vectors + DIM * n, DIM);
        uint32_t h = (w * 0x9E3779B1u) >> (32 - BITS);
        while (slot[h] >= 0 && distinctWord[slot[h]] != w) {
            h = (h + 1) & MASK;
            if (++probes > PROBES) return false;
        }
        if (slot[h] < 0) {
            slot[h] = static_cast<int16_t>(distinct);
            distinctWord[distinct] = w;
            distinctFirst[distinct] = static_cast<uint16_t>(n);
            distinctCount[distinct++] = 0;
        }
        distinctOf[n] = static_cast<uint16_t>(slot[h]);
        distinctCount[slot[h]]++;
    }
    return true;
}

// The same tables whatever the vectors: each vector as its word above its
// number, sorted by word with a stable radix sort, one byte of the word a
// pass, so that equal vectors end up side by side in order of position, the
// first of each run its first appearance. Four passes on every chunk: about
// three times the hash table's usual time, and never more.
void SortDistinct(Distinct& d, const int8_t* vectors) {
    auto& [distinctWord, distinctCount, distinctOf, distinctFirst, distinct, seen, seenValid, slot, key, spare] = d;
    constexpr int INDEX_BITS = 16;  // a vector's number, VECS of them, below the word
    static_assert(VECS <= (1 << INDEX_BITS));
    uint32_t start[DIM][256] = {};
    for (int n = 0; n < VECS; n++) {
        uint32_t w;
        std::memcpy(&w, vectors + DIM * n, DIM);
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
            std::memcpy(&distinctWord[distinct], vectors + DIM * n, DIM);
            distinctFirst[distinct] = static_cast<uint16_t>(n);
            distinctCount[distinct] = 0;
            distinctOf[n] = static_cast<uint16_t>(distinct++);
        } else {
            distinctOf[n] = distinctOf[head];
        }
        distinctCount[distinctOf[n]]++;
    }
}

}  // namespace

// Both ways give the same tables, so which one ran never shows in a file.
void FindDistinct(Distinct& d, const int8_t* vectors) {
    if (d.seenValid && std::memcmp(d.seen, vectors, CHUNK) == 0) return;
    std::memcpy(d.seen, vectors, CHUNK);
    d.seenValid = true;
    if (!HashDistinct(d, vectors)) SortDistinct(d, vectors);
}


void FindDistinctCodewords(const int8_t* book, uint8_t* sameAs) {
    constexpr int TABLE = 2 * WORDS;  // open addressing, at most half full
    uint32_t word[TABLE];
    int16_t owner[TABLE];
    for (int16_t& o : owner) o = -1;
    for (int k = 0; k < WORDS; k++) {
        uint32_t w;
        std::memcpy(&w, book + DIM * k, DIM);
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
