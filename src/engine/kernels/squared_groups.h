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

// The jobs of a pass over some vectors (squared::Tables::jobs): each the
// same as a group above, against its own candidates. Exact when every
// codeword the plain loop could pick for a job's vectors is among them.
template <class K>
void SearchJobs(squared::Tables& t) {
    alignas(64) int32_t d[WORDS + 8];  // from the job's pivot to each candidate
    uint8_t list[WORDS + 8];
    for (int i = 0; i < t.jobCount; i++) {
        const squared::Tables::Job& job = t.jobs[i];
        const uint8_t* cand = job.count < 0 ? nullptr : t.cands + job.cand;
        const int count = job.count < 0 ? t.keptCount : job.count;
        if (job.pivot < 0) {  // no bound: every candidate measured
            for (int j = 0; j < count; j++) list[j] = cand != nullptr ? cand[j] : static_cast<uint8_t>(j);
            for (int b = job.from; b < job.to; b += BATCH)
                K::Measure(t, t.ids + b, job.to - b < BATCH ? job.to - b : BATCH, list, count);
            continue;
        }
        const int16_t* g = t.kept[job.pivot];
        for (int j = 0; j < count; j++) {
            const int w = cand != nullptr ? cand[j] : j;
            int32_t s = 0;
            for (int c = 0; c < DIM; c++) s += (t.keptAt[c][w] - g[c]) * (t.keptAt[c][w] - g[c]);
            d[j] = s;
        }
        for (int j = count; j < count + 8; j++) d[j] = 0;
        for (int b = job.from; b < job.to; b += BATCH) {
            const int lanes = job.to - b < BATCH ? job.to - b : BATCH;
            int32_t most = 0;
            for (int l = 0; l < lanes; l++) {
                const int32_t e = Squared(t.DistinctVector(t.ids[b + l]), g);
                if (e > most) most = e;
            }
            const int n = K::Within(d, count, 4 * most, list);
            if (n == 1) {  // the pivot alone
                for (int l = 0; l < lanes; l++) t.found[t.ids[b + l]] = static_cast<uint8_t>(g[DIM]);
                continue;
            }
            if (cand != nullptr)
                for (int l = 0; l < n; l++) list[l] = cand[list[l]];
            K::Measure(t, t.ids + b, lanes, list, n);
        }
    }
}
