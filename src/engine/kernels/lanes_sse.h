// The searches' lanes on SSE4.1 with SSSE3 (x86-64-v2): 16 bytes a register.
// Included by sse.cpp inside its namespace and target region, after
// <immintrin.h>; includes nothing itself.
//
// Masks are lanes all ones (true) or all zeros, as comparisons give them.
struct Lanes {
    using V = __m128i;
    static constexpr int W = 16;  // byte lanes a register

    static V Load(const void* p) { return _mm_load_si128(static_cast<const V*>(p)); }
    static void Store(void* p, V x) { _mm_store_si128(static_cast<V*>(p), x); }
    static V Zero() { return _mm_setzero_si128(); }
    static V Splat8(uint8_t x) { return _mm_set1_epi8(static_cast<char>(x)); }
    static V Splat16(int16_t x) { return _mm_set1_epi16(x); }
    static V Splat32(uint32_t x) { return _mm_set1_epi32(static_cast<int>(x)); }

    // Unsigned bytes.
    static V AbsDiff(V a, V b) { return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a)); }
    static V AddSat(V a, V b) { return _mm_adds_epu8(a, b); }
    static V SubSat(V a, V b) { return _mm_subs_epu8(a, b); }
    static V Min(V a, V b) { return _mm_min_epu8(a, b); }
    static V Max(V a, V b) { return _mm_max_epu8(a, b); }
    static V Eq(V a, V b) { return _mm_cmpeq_epi8(a, b); }

    // Any width.
    static V Or(V a, V b) { return _mm_or_si128(a, b); }
    static V AndNot(V a, V b) { return _mm_andnot_si128(a, b); }  // b and not a
    static V Select(V mask, V yes, V no) { return _mm_blendv_epi8(no, yes, mask); }
    static uint32_t Bits(V mask) { return static_cast<uint32_t>(_mm_movemask_epi8(mask)); }  // bit p: byte lane p

    // Every byte lane set to the largest of all.
    static V MaxAll(V x) {
        x = _mm_max_epu8(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2)));
        x = _mm_max_epu8(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1)));
        x = _mm_max_epu8(x, _mm_shufflelo_epi16(_mm_shufflehi_epi16(x, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1)));
        return _mm_max_epu8(x, _mm_or_si128(_mm_srli_epi16(x, 8), _mm_slli_epi16(x, 8)));
    }

    // 16-bit lanes.
    static V Add16(V a, V b) { return _mm_add_epi16(a, b); }
    static V Sub16(V a, V b) { return _mm_sub_epi16(a, b); }
    static V Abs16(V a) { return _mm_abs_epi16(a); }
    static V Min16(V a, V b) { return _mm_min_epi16(a, b); }      // signed
    static V Gt16(V a, V b) { return _mm_cmpgt_epi16(a, b); }     // signed
    static V Mul16(V a, V b) { return _mm_mullo_epi16(a, b); }    // the low 16 bits
    static V AddSat16(V a, V b) { return _mm_adds_epu16(a, b); }  // unsigned
    static V MinU16(V a, V b) { return _mm_min_epu16(a, b); }
    static V Eq16(V a, V b) { return _mm_cmpeq_epi16(a, b); }

    // 32-bit lanes, signed.
    static V Gt32(V a, V b) { return _mm_cmpgt_epi32(a, b); }
    static uint32_t Bits32(V mask) { return static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(mask))); }
    static V Add32(V a, V b) { return _mm_add_epi32(a, b); }
    static V Sub32(V a, V b) { return _mm_sub_epi32(a, b); }
    static V Min32(V a, V b) { return _mm_min_epi32(a, b); }
    static V Max32(V a, V b) { return _mm_max_epi32(a, b); }
    static V Mul32(V a, V b) { return _mm_mullo_epi32(a, b); }       // the low 32 bits
    static V MulAdd16(V a, V b) { return _mm_madd_epi16(a, b); }     // pairs of 16-bit products, added
    static bool None(V mask) { return _mm_testz_si128(mask, mask); }
    // 64-bit sums: sum plus the unsigned 32-bit lanes of x, and all added up.
    static V AddWide(V sum, V x) {
        sum = _mm_add_epi64(sum, _mm_cvtepu32_epi64(x));
        return _mm_add_epi64(sum, _mm_cvtepu32_epi64(_mm_srli_si128(x, 8)));
    }
    static uint64_t Total64(V sum) {
        return static_cast<uint64_t>(_mm_cvtsi128_si64(sum)) + static_cast<uint64_t>(_mm_extract_epi64(sum, 1));
    }

    // A batch of 16 words (four components each) from words on: each
    // component in a register, biased by 128, word p in byte lane p; and the
    // batch's box [lo, hi], each bound in every lane.
    static void LoadBatch(const uint32_t* words, V* v, V* lo, V* hi) {
        const V bias = Splat8(0x80);
        V a[4];
        for (int i = 0; i < 4; i++) a[i] = Load(words + 4 * i);
        // The box, componentwise over the raw words, then one component a register.
        V mn = _mm_xor_si128(AllMin(_mm_min_epi8(_mm_min_epi8(a[0], a[1]), _mm_min_epi8(a[2], a[3]))), bias);
        V mx = _mm_xor_si128(AllMax(_mm_max_epi8(_mm_max_epi8(a[0], a[1]), _mm_max_epi8(a[2], a[3]))), bias);
        for (int c = 0; c < 4; c++) {
            const V pick = _mm_set1_epi8(static_cast<char>(c));
            lo[c] = _mm_shuffle_epi8(mn, pick);
            hi[c] = _mm_shuffle_epi8(mx, pick);
        }
        // The four bytes of every component together, then a register each.
        const V gather = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
        for (int i = 0; i < 4; i++) a[i] = _mm_shuffle_epi8(a[i], gather);
        V t0 = _mm_unpacklo_epi32(a[0], a[1]), t1 = _mm_unpackhi_epi32(a[0], a[1]);
        V t2 = _mm_unpacklo_epi32(a[2], a[3]), t3 = _mm_unpackhi_epi32(a[2], a[3]);
        v[0] = _mm_xor_si128(_mm_unpacklo_epi64(t0, t2), bias);
        v[1] = _mm_xor_si128(_mm_unpackhi_epi64(t0, t2), bias);
        v[2] = _mm_xor_si128(_mm_unpacklo_epi64(t1, t3), bias);
        v[3] = _mm_xor_si128(_mm_unpackhi_epi64(t1, t3), bias);
    }
    static int Slot(int p) { return p; }
    static void Put(uint8_t* out, V found) { Store(out, found); }

    // Every dword set to the bytewise minimum (or maximum) of all four, signed.
    static V AllMin(V x) {
        x = _mm_min_epi8(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2)));
        return _mm_min_epi8(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1)));
    }
    static V AllMax(V x) {
        x = _mm_max_epi8(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2)));
        return _mm_max_epi8(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1)));
    }
};
