#include "engine/distinct.h"

#include <cstring>

#include "engine/state.h"

namespace ombrisk {

void FindDistinct(Encoder& e) {
    const int8_t* bufor = e.bufor;
    auto& [distinctWord, distinctCount, distinctOf, distinctFirst, distinct, seen, seenValid, slot] = e.distinct;
    if (seenValid && std::memcmp(seen, bufor, CHUNK) == 0) return;
    std::memcpy(seen, bufor, CHUNK);
    seenValid = true;
    // Open addressing, at most half full: every equal vector is found.
    constexpr int BITS = 14;
    constexpr uint32_t MASK = (1u << BITS) - 1;
    std::memset(slot, -1, sizeof slot);
    distinct = 0;
    for (int n = 0; n < VECS; n++) {
        uint32_t w;
        std::memcpy(&w, bufor + DIM * n, DIM);
        uint32_t h = (w * 0x9E3779B1u) >> (32 - BITS);
        while (slot[h] >= 0 && distinctWord[slot[h]] != w) h = (h + 1) & MASK;
        if (slot[h] < 0) {
            slot[h] = static_cast<int16_t>(distinct);
            distinctWord[distinct] = w;
            distinctFirst[distinct] = static_cast<uint16_t>(n);
            distinctCount[distinct++] = 0;
        }
        distinctOf[n] = static_cast<uint16_t>(slot[h]);
        distinctCount[slot[h]]++;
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
