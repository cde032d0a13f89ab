// The kernels of the fast squared-error search, written once over a
// target's Lanes (W byte lanes a register), for squared_groups.h. Included
// by each target's file inside its namespace and target region; includes
// nothing itself.
//
// A squared difference of two samples is at most 255^2 = 65025, exact as an
// unsigned 16-bit product, and the four are added with saturation at 65535.
// Below that, saturated sums order and tie exactly as true ones; a vector
// whose best is 65535 (an error of 128 a sample or worse) is measured again
// by the plain loop.
template <class L>
struct SquaredKernels {
    using V = typename L::V;
    static constexpr int H = L::W / 2;  // 16-bit lanes a register
    static constexpr int R = BATCH / H; // registers a batch

    // Eight at a time, each set of eight written whole from a table of the
    // positions of the set bits of a byte.
    static int Within(const int32_t* d, int count, int32_t limit, uint8_t* list) {
        constexpr int Q = L::W / 4;  // 32-bit lanes a register
        const V lim = L::Splat32(static_cast<uint32_t>(limit));
        int n = 0;
        for (int j = 0; j < count; j += 8) {
            unsigned far = 0;
            for (int r = 0; r < 8 / Q; r++) far |= L::Bits32(L::Gt32(L::Load(d + j + Q * r), lim)) << (Q * r);
            unsigned m = ~far & 0xFF;
            if (count - j < 8) m &= (1u << (count - j)) - 1;
            const uint64_t at = SET_BITS[m] + static_cast<uint64_t>(j) * 0x0101010101010101u;
            std::memcpy(list + n, &at, 8);
            n += __builtin_popcount(m);
        }
        return n;
    }

    // Saturated squared distances of the vectors in v from word.
    static V Distances(const V* v, const int16_t* word) {
        V d[DIM];
        for (int c = 0; c < DIM; c++) {
            const V e = L::Sub16(v[c], L::Splat16(word[c]));
            d[c] = L::Mul16(e, e);
        }
        return L::AddSat16(L::AddSat16(d[0], d[1]), L::AddSat16(d[2], d[3]));
    }

    // The plain loop's rule in 16-bit lanes, the last vector repeated into
    // the lanes left over.
    static void Measure(squared::Tables& t, const uint16_t* ids, int lanes, const uint8_t* list, int count) {
        alignas(64) int16_t vx[R][DIM][H];
        alignas(64) uint16_t best[BATCH], num[BATCH];
        for (int i = 0; i < BATCH; i++) {
            const int8_t* vec = t.DistinctVector(ids[i < lanes ? i : lanes - 1]);
            for (int c = 0; c < DIM; c++) vx[i / H][c][i % H] = vec[c];
        }
        V v[R][DIM], berr[R], bnum[R];
        for (int r = 0; r < R; r++) {
            for (int c = 0; c < DIM; c++) v[r][c] = L::Load(vx[r][c]);
            berr[r] = L::Splat16(-1);
            bnum[r] = L::Zero();
        }
        for (int i = 0; i < count; i++) {
            const int16_t* w = t.kept[list[i]];
            const V number = L::Splat16(w[DIM]);
            for (int r = 0; r < R; r++) {
                const V nearer = L::MinU16(berr[r], Distances(v[r], w));
                const V notNearer = L::Eq16(nearer, berr[r]);
                berr[r] = nearer;
                bnum[r] = L::Select(notNearer, bnum[r], number);
            }
        }
        for (int r = 0; r < R; r++) {
            L::Store(best + H * r, berr[r]);
            L::Store(num + H * r, bnum[r]);
        }
        for (int i = 0; i < lanes; i++)
            t.found[ids[i]] = static_cast<uint8_t>(best[i] != 0xFFFF ? num[i] : NearestKept(t, ids[i]));
    }
};
