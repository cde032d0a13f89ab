/*
 * Gives the seeding arrays and counters static storage, so all start at zero.
 */
#include "seed_tables.h"

namespace seeding {

alignas(64) int32_t at[DIM][VECS];
alignas(64) uint32_t pairs[2][VECS];
alignas(64) uint32_t times[VECS];
alignas(64) int32_t gap[VECS];
alignas(64) int32_t owner[VECS];
uint64_t blockWeight[VECS / BLOCK];
uint64_t total = 0;
int blocks = 0;

}  // namespace seeding
