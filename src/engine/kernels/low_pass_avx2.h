// The low-pass (transforms.h) with AVX2. Included by avx2.cpp inside its
// namespace and target region; includes nothing itself.

// The same filter eight samples at a time. With a = 3x + 3 the step is
// y = floor((a + y') / 4), and nested floors fold into one, since
// floor((m + floor(z / 4)) / 4) = floor((4m + z) / 16) for integers m and z:
//   y[j] = floor((a[0] + 4 a[1] + ... + 4^j a[j] + y') / 4^(j + 1))
// for the samples j = 0..7 of a block, y' the one before it. The weighted
// sums are a prefix sum (below 2^24 in size), the division an arithmetic
// shift, and only y[7] = (sum + y') >> 16 is carried from block to block.
inline void LowPassAvx2(int8_t* x, int8_t& previous) {
    int y = previous;
    previous = x[CHUNK - 1];
    const __m256i weight = _mm256_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14);  // 4^j as shifts
    const __m256i scale = _mm256_setr_epi32(2, 4, 6, 8, 10, 12, 14, 16);  // 4^(j + 1)
    const __m256i three = _mm256_set1_epi32(3);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (int i = 0; i < CHUNK; i += 32) {
        __m256i out[4];
        for (int b = 0; b < 4; b++) {
            __m256i v = _mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x + i + 8 * b)));
            __m256i sum = _mm256_sllv_epi32(_mm256_add_epi32(_mm256_add_epi32(v, _mm256_add_epi32(v, v)), three), weight);
            sum = _mm256_add_epi32(sum, _mm256_slli_si256(sum, 4));
            sum = _mm256_add_epi32(sum, _mm256_slli_si256(sum, 8));
            // The low half's total into the high half.
            sum = _mm256_add_epi32(sum, _mm256_shuffle_epi32(_mm256_permute2x128_si256(sum, sum, 0x08), _MM_SHUFFLE(3, 3, 3, 3)));
            out[b] = _mm256_srav_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(y)), scale);
            y = (_mm256_extract_epi32(sum, 7) + y) >> 16;
        }
        // 32 values in -128..127 back to bytes, in order.
        __m256i bytes = _mm256_packs_epi16(_mm256_packs_epi32(out[0], out[1]), _mm256_packs_epi32(out[2], out[3]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(x + i), _mm256_permutevar8x32_epi32(bytes, order));
    }
}

