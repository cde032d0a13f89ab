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
    static V SquaredFrom(const seeding::Tables& t, int u, V w01, V w23) {
        const V d01 = L::Sub16(L::Load(t.pairs[0] + u), w01);
        const V d23 = L::Sub16(L::Load(t.pairs[1] + u), w23);
        return L::Add32(L::MulAdd16(d01, d01), L::MulAdd16(d23, d23));
    }

    // The new seed word (number k) against every vector; the weights of the
    // blocks that lost a vector to it summed again (gap * count is below
    // 2^32, so the 32-bit products are exact), the others left as they are.
    static void Measure(Encoder& e, const int8_t* word, int k) {
        using seeding::BLOCK, seeding::Pair;
        seeding::Tables& t = e.seeding;
        int32_t* gap = t.gap;
        int32_t* owner = t.owner;
        const uint32_t* times = t.times;
        const int blocks = t.blocks;
        uint64_t total = t.total;
        const V w01 = L::Splat32(Pair(word[0], word[1]));
        const V w23 = L::Splat32(Pair(word[2], word[3]));
        const V number = L::Splat32(static_cast<uint32_t>(k));
        for (int b = 0; b < blocks; b++) {
            V moved = L::Zero();
            for (int u = b * BLOCK; u < (b + 1) * BLOCK; u += Q) {
                const V d = SquaredFrom(t, u, w01, w23);
                const V was = L::Load(gap + u);
                const V nearer = L::Gt32(was, d);
                L::Store(gap + u, L::Min32(was, d));
                L::Store(owner + u, L::Select(nearer, number, L::Load(owner + u)));
                moved = L::Or(moved, nearer);
            }
            if (L::None(moved)) continue;
            V sum = L::Zero();
            for (int u = b * BLOCK; u < (b + 1) * BLOCK; u += Q)
                sum = L::AddWide(sum, L::Mul32(L::Load(gap + u), L::Load(times + u)));
            const uint64_t weight = L::Total64(sum);
            total += weight - t.blockWeight[b];
            t.blockWeight[b] = weight;
        }
        t.total = total;
    }

    // How much the total would fall if word became a seed.
    static uint64_t Fall(Encoder& e, const int8_t* word) {
        using seeding::BLOCK, seeding::Pair;
        const seeding::Tables& t = e.seeding;
        const int32_t* gap = t.gap;
        const uint32_t* times = t.times;
        const int blocks = t.blocks;
        const V w01 = L::Splat32(Pair(word[0], word[1]));
        const V w23 = L::Splat32(Pair(word[2], word[3]));
        V sum = L::Zero();
        for (int u = 0; u < blocks * BLOCK; u += Q) {
            const V fall = L::Max32(L::Sub32(L::Load(gap + u), SquaredFrom(t, u, w01, w23)), L::Zero());
            sum = L::AddWide(sum, L::Mul32(fall, L::Load(times + u)));
        }
        return L::Total64(sum);
    }
};
