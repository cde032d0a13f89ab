/*
 * Lists the distinct codewords, then counting-sorts the distinct vectors by them; GroupByGuess
 * reads keptOf and keptCount, so KeepDistinctCodewords must run first.
 */
#include "squared_tables.h"

#include <cstring>

#include "distinct.h"

namespace squared {

int16_t kept[WORDS][DIM + 1];
alignas(64) int32_t keptAt[DIM][WORDS];
int keptCount = 0;
uint8_t keptOf[WORDS];
int start[WORDS + 1];
uint16_t byGuess[VECS];
uint8_t found[VECS];

void KeepDistinctCodewords() {
    uint8_t sameAs[WORDS];
    FindDistinctCodewords(sameAs);
    keptCount = 0;
    for (int k = 0; k < WORDS; k++) {
        if (sameAs[k] == k) {
            for (int c = 0; c < DIM; c++) kept[keptCount][c] = keptAt[c][keptCount] = bbufor[DIM * k + c];
            kept[keptCount][DIM] = static_cast<int16_t>(k);
            keptOf[k] = static_cast<uint8_t>(keptCount++);
        } else {
            // The equal codeword has a lower number, so its keptOf is already set.
            keptOf[k] = keptOf[sameAs[k]];
        }
    }
}

void GroupByGuess(const uint8_t* guess) {
    static uint8_t of[VECS];
    for (int u = 0; u < distinct; u++) of[u] = keptOf[guess[distinctFirst[u]]];
    int at[WORDS + 1] = {};
    for (int u = 0; u < distinct; u++) at[of[u] + 1]++;
    // Counts sit one place up: group sizes 2, 0, 3 become starts 0, 2, 2, 5.
    for (int g = 0; g < keptCount; g++) at[g + 1] += at[g];
    // Saved now, because the next loop advances each at[g] to its group's end.
    std::memcpy(start, at, sizeof start);
    for (int u = 0; u < distinct; u++) byGuess[at[of[u]]++] = static_cast<uint16_t>(u);
}

}  // namespace squared
