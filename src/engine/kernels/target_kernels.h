// Every kernel of one target, over its Lanes: the city-block search, the
// squared-error search, the seeding and the merging, and the table of them that
// kernels.cpp hands out, with the target's LEVEL, SumSets and LowPassKernel.
// Included by each target's file inside its namespace and target region,
// after its Lanes and those three; includes nothing itself.
#include "search_lanes.h"
#include "squared_groups.h"
#include "squared_lanes.h"
#include "seed_lanes.h"
#include "seed_passes.h"
#include "merge_lanes.h"

inline void SquaredPass(squared::Tables& t) { SearchGroups<SquaredKernels<Lanes>>(t); }
inline void SquaredJobs(squared::Tables& t) { SearchJobs<SquaredKernels<Lanes>>(t); }

constexpr Kernels KERNELS = {
    .level = LEVEL,
    .lanes = Lanes::W,
    .every = Every<Lanes>,
    .batches = Batches<Lanes>,
    .exhaustive = Exhaustive<Lanes>,
    .squared = SquaredPass,
    .squaredJobs = SquaredJobs,
    .seedMeasure = SeedPasses<SeedLeaves<Lanes>>::Measure,
    .seedFall = SeedPasses<SeedLeaves<Lanes>>::Fall,
    .mergeNearest = MergeLanes<Lanes::W / 4>::Nearest,
    .mergeAll = MergeLanes<Lanes::W / 4>::AllNearest,
    .sums = SumSets,
    .lowPass = LowPassKernel,
};
