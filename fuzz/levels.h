// The kernel levels this processor has, for targets that check every one.
#pragma once

#include <vector>

#include "cpu.h"
#include "search_kernels.h"

inline const std::vector<Level>& KernelLevels() {
    static const std::vector<Level> levels = [] {
        std::vector<Level> have;
        for (Level level : BuiltLevels())
            if (KernelsFor(level) != nullptr) have.push_back(level);
        return have;
    }();
    return levels;
}
