// A vector added into a codeword's sums with SSE4.1, which widens its four
// bytes in one instruction: a third fewer instructions in the classic
// training than the plain sums. Included by the x86 targets' files inside
// their namespace and target region, before sum_sets.h; includes nothing
// itself.

inline void AddVector(int32_t* sum, const int8_t* vec) {
    int32_t word;
    std::memcpy(&word, vec, DIM);
    __m128i* at = reinterpret_cast<__m128i*>(sum);
    _mm_store_si128(at, _mm_add_epi32(_mm_load_si128(at), _mm_cvtepi8_epi32(_mm_cvtsi32_si128(word))));
}
