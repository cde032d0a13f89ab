// The seeding against k-means++ written out with whole loops: the distinct
// vectors laid in Morton order (the top six bits of each component, component
// 0 the most significant of each four, equal keys in order of first
// appearance) and cut into leaves of 64, every seed measured against every
// vector, every candidate's fall summed over every vector of its own leaf.
// The leaves may pass vectors by only where that changes nothing, so the
// seeds and every vector's nearest are the same, on every level of kernels,
// for as many seeds and candidates as the efforts draw and more.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "generators.h"
#include "levels.h"
#include "steps.h"

namespace {

struct Seeded {
    std::vector<int8_t> words;  // the seeds
    std::vector<int> owner;     // per distinct vector, its nearest seed
    bool operator==(const Seeded& o) const { return words == o.words && owner == o.owner; }
};

int32_t Squared(const int8_t* a, const int8_t* b) {
    int32_t d = 0;
    for (int c = 0; c < 4; c++) d += (a[c] - b[c]) * (a[c] - b[c]);
    return d;
}

uint32_t MortonKey(const int8_t* v) {
    uint32_t key = 0;
    for (int bit = 7; bit >= 2; bit--)
        for (int c = 0; c < 4; c++) key = key << 1 | ((static_cast<uint8_t>(v[c] ^ 0x80) >> bit) & 1u);
    return key;
}

Seeded Reference(int count, int candidates) {
    const Distinct& d = E().distinct;
    const int8_t* words = reinterpret_cast<const int8_t*>(d.distinctWord);
    std::vector<int> laid(d.distinct);
    for (int u = 0; u < d.distinct; u++) laid[u] = u;
    std::stable_sort(laid.begin(), laid.end(),
                     [&](int a, int b) { return MortonKey(words + 4 * a) < MortonKey(words + 4 * b); });
    std::vector<int64_t> gap(d.distinct, INT64_MAX);  // by distinct number
    std::vector<int> owner(d.distinct, 0);
    std::vector<int8_t> seeds;
    auto add = [&](const int8_t* word, int k) {
        seeds.insert(seeds.end(), word, word + 4);
        for (int u = 0; u < d.distinct; u++) {
            const int32_t e = Squared(words + 4 * u, word);
            if (e < gap[u]) gap[u] = e, owner[u] = k;
        }
    };
    auto total = [&] {
        uint64_t t = 0;
        for (int u = 0; u < d.distinct; u++) t += static_cast<uint64_t>(gap[u]) * d.distinctCount[u];
        return t;
    };
    auto draw = [&] {
        uint64_t r = ombrisk::Draw(E().refined) % total();
        for (int u : laid) {
            const uint64_t w = static_cast<uint64_t>(gap[u]) * d.distinctCount[u];
            if (r < w) return u;
            r -= w;
        }
        ADD_FAILURE() << "nothing drawn";
        return 0;
    };
    std::vector<int> at(d.distinct);  // where each is laid
    for (int i = 0; i < d.distinct; i++) at[laid[i]] = i;
    auto fall = [&](int p) {
        const int leaf = at[p] / 64;
        uint64_t f = 0;
        for (int i = 64 * leaf; i < std::min(d.distinct, 64 * (leaf + 1)); i++) {
            const int u = laid[i];
            const int32_t e = Squared(words + 4 * u, words + 4 * p);
            if (e < gap[u]) f += static_cast<uint64_t>(gap[u] - e) * d.distinctCount[u];
        }
        return f;
    };
    add(words + 4 * d.distinctOf[ombrisk::Draw(E().refined) % VECS], 0);
    for (int k = 1; k < count && total() != 0; k++) {
        int pick = draw();
        uint64_t most = candidates > 1 ? fall(pick) : 0;
        for (int c = 1; c < candidates; c++) {
            const int other = draw();
            const uint64_t f = fall(other);
            if (f > most) most = f, pick = other;
        }
        add(words + 4 * pick, k);
    }
    return {seeds, owner};
}

using Seeding = OnEveryLevel;
INSTANTIATE_ON_EVERY_LEVEL(Seeding, true);

TEST_P(Seeding, IsKMeansPlusPlusOverEveryVector) {
    std::mt19937 r(31);
    // Seeds and candidates a seed: each effort's, and more.
    const int draws[][2] = {{256, 1}, {352, 5}, {1024, 4}, {2048, 16}};
    for (auto [name, gen] : Gens())
        for (auto [count, candidates] : draws) {
            for (int i = 0; i < CHUNK; i++) E().vectors[i] = static_cast<int8_t>(std::clamp(gen(r, i), -128, 127));
            SeedChunk(count);
            ombrisk::DrawSeeds(Refined(), count, candidates);
            const Distinct& d = E().distinct;
            const ombrisk::seeding::Tables& t = E().refined.seeding;
            Seeded got{std::vector<int8_t>(&t.words[0][0], &t.words[0][0] + 4 * E().refined.seeds), std::vector<int>(d.distinct)};
            for (int u = 0; u < d.distinct; u++) got.owner[u] = t.owner[t.place[u]];
            SeedChunk(count);
            FindDistinct();
            EXPECT_TRUE(got == Reference(count, candidates)) << name << ", " << count << " seeds, " << candidates << " candidates";
        }
}

}  // namespace
