// The kernel levels this processor has, for targets that check every one.
#pragma once

#include <vector>

#include "tools/ombrisk/classic.h"
#include "engine/kernels/cpu.h"
#include "engine/kernels/kernels.h"
#include "engine/state.h"

using namespace ombrisk;

// The classic encoder's searches on that level's kernels from now on.
inline void UseLevel(Level level) { encoder->kernels = KernelsFor(level); }

inline const std::vector<Level>& KernelLevels() {
    static const std::vector<Level> levels = [] {
        std::vector<Level> have;
        for (Level level : BuiltLevels())
            if (KernelsFor(level) != nullptr) have.push_back(level);
        return have;
    }();
    return levels;
}
