// The codeword sums' loop (codewords.h): vector n into set n % SUM_SETS by
// the including file's AddVector, so that neighbouring vectors, which often
// share a codeword, never wait on each other's additions. Included by
// codewords.cpp (the plain sums) and by the x86 targets' files inside their
// namespace and region, after their AddVector; includes nothing itself.

inline void SumSets(ChunkBuffers& c) {
    auto& setSums = c.setSums;
    auto& setCounts = c.setCounts;
    const uint8_t* nearest = c.nearest;
    const int8_t* vectors = c.vectors;
    for (int n = 0; n < VECS; n += SUM_SETS)
        for (int q = 0; q < SUM_SETS; q++) {
            AddVector(setSums[q] + DIM * nearest[n + q], vectors + DIM * (n + q));
            setCounts[q][nearest[n + q]]++;
        }
}
