// The chunk's distinct vectors against a model built with a map, on chunks
// that a hash table or a sort could get wrong.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "steps.h"

namespace {

struct Found {
    std::vector<uint32_t> word;
    std::vector<int> count, first, of;
    bool operator==(const Found&) const = default;
};

// Straight from the definition: vectors numbered in order of first
// appearance.
Found Model(const std::vector<uint32_t>& words) {
    Found f;
    std::map<uint32_t, int> number;
    for (int n = 0; n < VECS; n++) {
        auto [it, added] = number.try_emplace(words[n], static_cast<int>(f.word.size()));
        if (added) {
            f.word.push_back(words[n]);
            f.count.push_back(0);
            f.first.push_back(n);
        }
        f.count[it->second]++;
        f.of.push_back(it->second);
    }
    return f;
}

Found Tool(const std::vector<uint32_t>& words) {
    std::memcpy(E().vectors, words.data(), CHUNK);
    FindDistinct();
    const ombrisk::Distinct& d = E().distinct;
    Found f;
    f.word.assign(d.distinctWord, d.distinctWord + d.distinct);
    f.count.assign(d.distinctCount, d.distinctCount + d.distinct);
    f.first.assign(d.distinctFirst, d.distinctFirst + d.distinct);
    f.of.assign(d.distinctOf, d.distinctOf + VECS);
    return f;
}

// Words w with w * 0x9E3779B1 >> 18 all equal: distinct, yet one slot of a
// table hashed that way.
uint32_t Colliding(uint32_t low) {
    constexpr uint32_t C = 0x9E3779B1u;
    uint32_t inverse = C;
    for (int i = 0; i < 5; i++) inverse *= 2 - C * inverse;  // C * inverse = 1 mod 2^32
    return ((7u << 18) | low) * inverse;
}

TEST(Distinct, NumberedInOrderOfFirstAppearance) {
    NewTestEncoder();
    std::mt19937 r(17);
    struct Case {
        const char* name;
        std::function<uint32_t(int)> word;  // the word of vector n
    } cases[] = {
        {"noise", [&](int) { return static_cast<uint32_t>(r()); }},
        {"silence", [](int) { return 0u; }},
        {"five words at random", [&](int) { return 0x01010101u * static_cast<uint32_t>(r() % 5); }},
        {"only the top byte differs", [](int n) { return static_cast<uint32_t>(n % 3) << 24; }},
        {"only the low byte differs", [](int n) { return 0x7F000000u | static_cast<uint32_t>(n % 7 * 37); }},
        {"8192 that collide", [](int n) { return Colliding(static_cast<uint32_t>(n)); }},
        {"colliding, each twice, late and out of order",
         [&](int n) { return Colliding(n < 100 ? 0 : static_cast<uint32_t>(r() % 4096)); }},
        {"colliding, descending", [](int n) { return Colliding(static_cast<uint32_t>(VECS - n / 2)); }},
        // The hash table gives up halfway, its tables half made: the sort's
        // must owe nothing to them.
        {"noise, then colliding",
         [&](int n) { return n < VECS / 2 ? static_cast<uint32_t>(r()) : Colliding(static_cast<uint32_t>(n % 1500)); }},
        // Probing that stays just short of where the table gives up.
        {"a few colliding among noise",
         [&](int n) { return n % 64 == 0 ? Colliding(static_cast<uint32_t>(n / 64)) : static_cast<uint32_t>(r()); }},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> words(VECS);
        for (int n = 0; n < VECS; n++) words[n] = c.word(n);
        EXPECT_TRUE(Tool(words) == Model(words)) << c.name;
    }
}

}  // namespace
