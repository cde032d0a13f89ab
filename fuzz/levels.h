// The kernel levels this processor has, for targets that check every one.
#pragma once

#include <vector>

#include "engine/kernels/cpu.h"
#include "engine/kernels/kernels.h"
#include "engine/state.h"
#include "steps.h"

using namespace ombrisk;

// The target's encoder (steps.h) on that level's kernels from now on.
inline void UseLevel(Level level) { E().kernels = KernelsFor(level); }

inline const std::vector<Level>& KernelLevels() {
    static const std::vector<Level> levels = [] {
        std::vector<Level> have;
        for (Level level : BuiltLevels())
            if (KernelsFor(level) != nullptr) have.push_back(level);
        return have;
    }();
    return levels;
}
