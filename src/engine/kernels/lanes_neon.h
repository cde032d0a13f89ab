// The searches' lanes on NEON (every aarch64 processor): 16 bytes a
// register. Included by neon.cpp inside its namespace, after
// <arm_neon.h>; includes nothing itself.
//
// Masks are lanes all ones (true) or all zeros, as comparisons give them.
struct Lanes {
    using V = uint8x16_t;
    static constexpr int W = 16;  // byte lanes a register

    static V Load(const void* p) { return vld1q_u8(static_cast<const uint8_t*>(p)); }
    static void Store(void* p, V x) { vst1q_u8(static_cast<uint8_t*>(p), x); }
    static V Zero() { return vdupq_n_u8(0); }
    static V Splat8(uint8_t x) { return vdupq_n_u8(x); }
    static V Splat16(int16_t x) { return vreinterpretq_u8_s16(vdupq_n_s16(x)); }
    static V Splat32(uint32_t x) { return vreinterpretq_u8_u32(vdupq_n_u32(x)); }

    // Unsigned bytes.
    static V AbsDiff(V a, V b) { return vabdq_u8(a, b); }
    static V AddSat(V a, V b) { return vqaddq_u8(a, b); }
    static V SubSat(V a, V b) { return vqsubq_u8(a, b); }
    static V Min(V a, V b) { return vminq_u8(a, b); }
    static V Max(V a, V b) { return vmaxq_u8(a, b); }
    static V Eq(V a, V b) { return vceqq_u8(a, b); }

    // Any width.
    static V Or(V a, V b) { return vorrq_u8(a, b); }
    static V AndNot(V a, V b) { return vbicq_u8(b, a); }  // b and not a
    static V Select(V mask, V yes, V no) { return vbslq_u8(mask, yes, no); }
    // Bit p: byte lane p. Each lane keeps its own bit of its half, and the
    // bits of a half add up without carries.
    static uint32_t Bits(V mask) {
        const uint8x16_t bit = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
        const uint8x16_t m = vandq_u8(mask, bit);
        return static_cast<uint32_t>(vaddv_u8(vget_low_u8(m))) | static_cast<uint32_t>(vaddv_u8(vget_high_u8(m))) << 8;
    }

    // Every byte lane set to the largest of all.
    static V MaxAll(V x) { return vdupq_n_u8(vmaxvq_u8(x)); }

    // 16-bit lanes.
    static int16x8_t S16(V x) { return vreinterpretq_s16_u8(x); }
    static uint16x8_t U16(V x) { return vreinterpretq_u16_u8(x); }
    static V Add16(V a, V b) { return vreinterpretq_u8_s16(vaddq_s16(S16(a), S16(b))); }
    static V Sub16(V a, V b) { return vreinterpretq_u8_s16(vsubq_s16(S16(a), S16(b))); }
    static V Abs16(V a) { return vreinterpretq_u8_s16(vabsq_s16(S16(a))); }
    static V Min16(V a, V b) { return vreinterpretq_u8_s16(vminq_s16(S16(a), S16(b))); }  // signed
    static V Gt16(V a, V b) { return vreinterpretq_u8_u16(vcgtq_s16(S16(a), S16(b))); }   // signed
    static V Mul16(V a, V b) { return vreinterpretq_u8_s16(vmulq_s16(S16(a), S16(b))); }  // the low 16 bits
    static V AddSat16(V a, V b) { return vreinterpretq_u8_u16(vqaddq_u16(U16(a), U16(b))); }  // unsigned
    static V MinU16(V a, V b) { return vreinterpretq_u8_u16(vminq_u16(U16(a), U16(b))); }
    static V Eq16(V a, V b) { return vreinterpretq_u8_u16(vceqq_u16(U16(a), U16(b))); }

    // 32-bit lanes, signed.
    static int32x4_t S32(V x) { return vreinterpretq_s32_u8(x); }
    static V FromS32(int32x4_t x) { return vreinterpretq_u8_s32(x); }
    static V Gt32(V a, V b) { return vreinterpretq_u8_u32(vcgtq_s32(S32(a), S32(b))); }
    static uint32_t Bits32(V mask) {
        const uint32x4_t bit = {1, 2, 4, 8};
        return vaddvq_u32(vandq_u32(vreinterpretq_u32_u8(mask), bit));
    }
    static V Add32(V a, V b) { return FromS32(vaddq_s32(S32(a), S32(b))); }
    static V Sub32(V a, V b) { return FromS32(vsubq_s32(S32(a), S32(b))); }
    static V Min32(V a, V b) { return FromS32(vminq_s32(S32(a), S32(b))); }
    static V Max32(V a, V b) { return FromS32(vmaxq_s32(S32(a), S32(b))); }
    static V Mul32(V a, V b) { return FromS32(vmulq_s32(S32(a), S32(b))); }  // the low 32 bits
    // Pairs of 16-bit products, added: products 0-3 and 4-7, added pairwise.
    static V MulAdd16(V a, V b) {
        const int16x8_t x = S16(a), y = S16(b);
        return FromS32(vpaddq_s32(vmull_s16(vget_low_s16(x), vget_low_s16(y)), vmull_high_s16(x, y)));
    }
    static bool None(V mask) { return vmaxvq_u32(vreinterpretq_u32_u8(mask)) == 0; }
    // 64-bit sums: sum plus the unsigned 32-bit lanes of x, and all added up.
    static V AddWide(V sum, V x) { return vreinterpretq_u8_u64(vpadalq_u32(vreinterpretq_u64_u8(sum), vreinterpretq_u32_u8(x))); }
    static uint64_t Total64(V sum) { return vaddvq_u64(vreinterpretq_u64_u8(sum)); }

    // A batch of 16 words (four components each) from words on: each
    // component in a register, biased by 128, word p in byte lane p (one
    // deinterleaving load); and the batch's box [lo, hi], each bound in every
    // lane.
    static void LoadBatch(const uint32_t* words, V* v, V* lo, V* hi) {
        const uint8x16x4_t x = vld4q_u8(reinterpret_cast<const uint8_t*>(words));
        for (int c = 0; c < 4; c++) {
            v[c] = veorq_u8(x.val[c], vdupq_n_u8(0x80));
            lo[c] = vdupq_n_u8(vminvq_u8(v[c]));
            hi[c] = vdupq_n_u8(vmaxvq_u8(v[c]));
        }
    }
    static int Slot(int p) { return p; }
    static void Put(uint8_t* out, V found) { Store(out, found); }
};
