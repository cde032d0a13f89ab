// The kernel levels, for tests that run a search on every level this
// processor has: each test of a suite derived from OnEveryLevel runs once per
// level of this build, skipped where the processor lacks it, on a fresh
// test encoder (steps.h) whose kernels are that level's.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/kernels/cpu.h"
#include "engine/kernels/kernels.h"
#include "engine/state.h"
#include "steps.h"

using namespace ombrisk;

// The test encoder on that level's kernels from now on.
inline void UseLevel(Level level) { E().kernels = KernelsFor(level); }

inline std::string LevelName(Level level) {
    switch (level) {
        case Level::plain: return "plain";
        case Level::sse: return "sse";
        case Level::avx2: return "avx2";
        case Level::neon: return "neon";
    }
    return "unknown";
}

inline void PrintTo(Level level, std::ostream* os) { *os << LevelName(level); }

class OnEveryLevel : public ::testing::TestWithParam<Level> {
protected:
    void SetUp() override {
        if (GetParam() != Level::plain && KernelsFor(GetParam()) == nullptr)
            GTEST_SKIP() << LevelName(GetParam()) << " is not on this processor";
        NewTestEncoder();
        UseLevel(GetParam());
    }
};

// The levels this build has kernels for, the plain one first when asked.
inline std::vector<Level> BuildLevels(bool plain) {
    std::vector<Level> levels = BuiltLevels();
    if (plain) levels.insert(levels.begin(), Level::plain);
    return levels;
}

#define INSTANTIATE_ON_EVERY_LEVEL(Suite, plain)                                                            \
    INSTANTIATE_TEST_SUITE_P(Levels, Suite, ::testing::ValuesIn(BuildLevels(plain)),                        \
                             [](const ::testing::TestParamInfo<Level>& info) { return LevelName(info.param); })
