// The seeding's kernels, written once over a target's Lanes (W byte lanes a
// register, W / 4 32-bit lanes): the plain loops of refine.cpp, W / 4
// vectors an instruction. Included by each target's file inside its
// namespace and target region; includes nothing itself (seed_tables.h first).
template <class L>
struct SeedKernels {
    using V = typename L::V;
    static constexpr int Q = L::W / 4;  // 32-bit lanes a register

    // The squared distances of vectors u to u + Q - 1 from the word whose
    // pairs are w01 and w23.
    static V SquaredFrom(const uint32_t* __restrict p01, const uint32_t* __restrict p23, int u, V w01, V w23) {
        const V d01 = L::Sub16(L::Load(p01 + u), w01);
        const V d23 = L::Sub16(L::Load(p23 + u), w23);
        return L::Add32(L::MulAdd16(d01, d01), L::MulAdd16(d23, d23));
    }

    // The new seed word (number k) against every vector; the weights of the
    // blocks that lost a vector to it summed again (gap * count is below
    // 2^32, so the 32-bit products are exact), the others left as they are.
    static void Measure(Encoder& e, const int8_t* word, int k) {
        using seeding::BLOCK, seeding::Pair;
        seeding::Tables& t = e.seeding;
        // Distinct arrays of the tables: nothing stored to one is read from another.
        int32_t* __restrict gap = t.gap;
        int32_t* __restrict owner = t.owner;
        const uint32_t* __restrict times = t.times;
        const uint32_t* __restrict p01 = t.pairs[0];
        const uint32_t* __restrict p23 = t.pairs[1];
        uint64_t* __restrict blockWeight = t.blockWeight;
        const int blocks = t.blocks;
        uint64_t total = t.total;
        const V w01 = L::Splat32(Pair(word[0], word[1]));
        const V w23 = L::Splat32(Pair(word[2], word[3]));
        const V number = L::Splat32(static_cast<uint32_t>(k));
        for (int b = 0; b < blocks; b++) {
            // One index within the block for every table.
            const int at = b * BLOCK;
            V moved = L::Zero();
            for (int i = 0; i < BLOCK; i += Q) {
                const V d = SquaredFrom(p01 + at, p23 + at, i, w01, w23);
                const V was = L::Load(gap + at + i);
                const V nearer = L::Gt32(was, d);
                L::Store(gap + at + i, L::Min32(was, d));
                L::Store(owner + at + i, L::Select(nearer, number, L::Load(owner + at + i)));
                moved = L::Or(moved, nearer);
            }
            if (L::None(moved)) continue;
            V sum = L::Zero();
            for (int i = 0; i < BLOCK; i += Q)
                sum = L::AddWide(sum, L::Mul32(L::Load(gap + at + i), L::Load(times + at + i)));
            const uint64_t weight = L::Total64(sum);
            total += weight - blockWeight[b];
            blockWeight[b] = weight;
        }
        t.total = total;
    }

    // How much the total would fall if word became a seed.
    static uint64_t Fall(Encoder& e, const int8_t* word) {
        using seeding::BLOCK, seeding::Pair;
        const seeding::Tables& t = e.seeding;
        const int32_t* __restrict gap = t.gap;
        const uint32_t* __restrict times = t.times;
        const uint32_t* __restrict p01 = t.pairs[0];
        const uint32_t* __restrict p23 = t.pairs[1];
        const int blocks = t.blocks;
        const V w01 = L::Splat32(Pair(word[0], word[1]));
        const V w23 = L::Splat32(Pair(word[2], word[3]));
        V sum = L::Zero();
        for (int u = 0; u < blocks * BLOCK; u += Q) {
            const V fall = L::Max32(L::Sub32(L::Load(gap + u), SquaredFrom(p01, p23, u, w01, w23)), L::Zero());
            sum = L::AddWide(sum, L::Mul32(fall, L::Load(times + u)));
        }
        return L::Total64(sum);
    }
};
