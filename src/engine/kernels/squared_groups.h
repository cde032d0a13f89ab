// The pass of the fast squared-error search, over the kernels K of one
// target: every group of distinct vectors against the codewords the
// triangle inequality leaves possible, batch by batch. Included where the
// kernels are (inside a target's namespace and region, so that these loops
// are built for it too); includes nothing itself (squared_tables.h first).
//
// Why it stays exact. Every vector has a guess g, the codeword the pass
// before gave it (any codeword would do: it only decides how much is
// measured). U is the largest squared distance of a batch's vectors from g.
// A codeword w with |w - g|^2 > 4U is farther than g from every one of them,
// by the triangle inequality (|v - w| >= |w - g| - |v - g| > |v - g|), so it
// can be neither nearest nor tied. The others, g among them, are measured in
// increasing number, a strictly smaller distance replacing the best: the
// plain loop over a subset holding every codeword it could pick.
//
// K::Within(d, count, limit, list) lists the kept codewords j < count with
// d[j] <= limit, increasing (list has room for 8 more than WORDS);
// K::Measure(ids, lanes, list, count) finds the codeword of each distinct
// vector in ids (lanes of them, at most BATCH) among the kept codewords in
// list, into the tables' found[]. Everything works on one encoder's squared
// tables, t.

constexpr int BATCH = 16;  // distinct vectors a batch

__attribute__((always_inline)) inline int32_t Squared(const int8_t* v, const int16_t* w) {
    int32_t d = 0;
    for (int c = 0; c < DIM; c++) d += (v[c] - w[c]) * (v[c] - w[c]);
    return d;
}

// The nearest kept codeword to distinct vector u, by the plain loop.
inline int NearestKept(const squared::Tables& t, int u) {
    int32_t berr = INT32_MAX;
    int bnum = 0;
    for (int j = 0; j < t.keptCount; j++) {
        const int32_t d = Squared(t.DistinctVector(u), t.kept[j]);
        if (d < berr) berr = d, bnum = t.kept[j][DIM];
    }
    return bnum;
}

template <class K>
void SearchGroups(squared::Tables& t) {
    alignas(64) int32_t between[WORDS];  // from the group's codeword to each kept one
    uint8_t list[WORDS + 8];
    const int keptCount = t.keptCount;
    for (int g = 0; g < keptCount; g++) {
        if (t.start[g] == t.start[g + 1]) continue;
        for (int j = 0; j < keptCount; j++) {
            int32_t d = 0;
            for (int c = 0; c < DIM; c++) d += (t.keptAt[c][j] - t.kept[g][c]) * (t.keptAt[c][j] - t.kept[g][c]);
            between[j] = d;
        }
        for (int b = t.start[g]; b < t.start[g + 1]; b += BATCH) {
            const int lanes = t.start[g + 1] - b < BATCH ? t.start[g + 1] - b : BATCH;
            int32_t most = 0;
            for (int i = 0; i < lanes; i++) {
                const int32_t d = Squared(t.DistinctVector(t.byGuess[b + i]), t.kept[g]);
                if (d > most) most = d;
            }
            K::Measure(t, t.byGuess + b, lanes, list, K::Within(between, keptCount, 4 * most, list));
        }
    }
}
