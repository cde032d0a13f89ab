// The codeword sums (codewords.h) with SSE4.1, which widens a vector's four
// bytes in one instruction: a third fewer instructions in the classic
// training than the plain sums. Included by the x86 targets' files inside
// their namespace and target region; includes nothing itself.

inline void SumSets(Encoder& e) {
    auto& setSums = e.setSums;
    auto& setCounts = e.setCounts;
    const uint8_t* nearest = e.nearest;
    const int8_t* vectors = e.vectors;
    for (int n = 0; n < VECS; n += SUM_SETS)
        for (int q = 0; q < SUM_SETS; q++) {
            int32_t word;
            std::memcpy(&word, vectors + DIM * (n + q), DIM);
            __m128i* sum = reinterpret_cast<__m128i*>(setSums[q] + DIM * nearest[n + q]);
            _mm_store_si128(sum, _mm_add_epi32(_mm_load_si128(sum), _mm_cvtepi8_epi32(_mm_cvtsi32_si128(word))));
            setCounts[q][nearest[n + q]]++;
        }
}
