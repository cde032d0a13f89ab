// The refined training's trials: whatever they try, what they keep is a true
// assignment of every distinct vector whose total squared error never rises,
// and the tables they keep (each vector's distance, each cell's error and
// weight) stay those of that assignment.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/refined/trials.h"
#include "generators.h"
#include "levels.h"
#include "steps.h"

namespace {

// The error of the assignment cell[] against the codebook, from scratch.
uint64_t ErrorOf(const uint8_t* cell) {
    const Distinct& d = E().distinct;
    uint64_t sum = 0;
    for (int u = 0; u < d.distinct; u++)
        sum += static_cast<uint64_t>(ombrisk::SquaredDistance(reinterpret_cast<const int8_t*>(&d.distinctWord[u]), E().book + 4 * cell[u])) *
               d.distinctCount[u];
    return sum;
}

using Trials = OnEveryLevel;
INSTANTIATE_ON_EVERY_LEVEL(Trials, true);

TEST_P(Trials, KeepOnlyWhatLowersTheError) {
    std::mt19937 r(17);
    for (auto [name, gen] : Gens()) {
        for (int i = 0; i < CHUNK; i++) E().vectors[i] = static_cast<int8_t>(std::clamp(gen(r, i), -128, 127));
        E().settings.effort = 1;
        SeedChunk(3);
        ombrisk::SeedCodebook(Refined(), E().settings.effort);  // cell[] the nearest seed of every distinct vector
        const Distinct& d = E().distinct;
        const ombrisk::trials::Tables& t = E().refined.trials;
        // Settled by k-means first, where moving a codeword far rarely pays.
        for (int step = 0; step < 10; step++) {
            for (int n = 0; n < VECS; n++) E().nearest[n] = E().refined.cell[d.distinctOf[n]];
            UpdateCodewords();
            SearchSquaredPlain();
            for (int u = 0; u < d.distinct; u++) E().refined.cell[u] = E().nearest[d.distinctFirst[u]];
        }
        uint64_t error = ErrorOf(E().refined.cell);
        for (int trial = 0; trial < 60; trial++) {
            ombrisk::RunTrials(Refined(), 1);
            const uint64_t now = ErrorOf(E().refined.cell);
            ASSERT_LE(now, error) << name << ", trial " << trial;
            error = now;
            std::vector<uint64_t> cellError(WORDS, 0), weight(WORDS, 0);
            for (int u = 0; u < d.distinct; u++) {
                const int8_t* v = reinterpret_cast<const int8_t*>(&d.distinctWord[u]);
                ASSERT_EQ(t.dist[u], ombrisk::SquaredDistance(v, E().book + 4 * E().refined.cell[u])) << name << ", trial " << trial << ", vector " << u;
                cellError[E().refined.cell[u]] += static_cast<uint64_t>(t.dist[u]) * d.distinctCount[u];
                weight[E().refined.cell[u]] += d.distinctCount[u];
            }
            for (int k = 0; k < WORDS; k++) {
                ASSERT_EQ(t.error[k], cellError[k]) << name << ", trial " << trial << ", cell " << k;
                ASSERT_EQ(t.weight[k], weight[k]) << name << ", trial " << trial << ", cell " << k;
            }
        }
    }
}

}  // namespace
