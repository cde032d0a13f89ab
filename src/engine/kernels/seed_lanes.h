// The seeding's leaf kernels, written once over a target's Lanes (W byte
// lanes a register, W / 4 32-bit lanes), for seed_passes.h: the plain loops of
// refine.cpp, W / 4 vectors an instruction. Included by each target's file
// inside its namespace and target region; includes nothing itself
// (seed_tables.h first).
template <class L>
struct SeedLeaves {
    using V = typename L::V;
    static constexpr int Q = L::W / 4;  // 32-bit lanes a register

    static constexpr int LEAVES_AT_ONCE = Q;
    static_assert(Q <= seeding::PAST, "the leaves are padded for PAST past the last");

    struct Word {
        V w01, w23, number;
        V box[2 * 2];  // the word against each pair of a box: as it is, then negated
        Word(const int8_t* word, int k)
            : w01(L::Splat32(seeding::Pair(word[0], word[1]))), w23(L::Splat32(seeding::Pair(word[2], word[3]))),
              number(L::Splat32(static_cast<uint32_t>(k))),
              box{w01, w23, L::Splat32(seeding::Pair(-word[0], -word[1])), L::Splat32(seeding::Pair(-word[2], -word[3]))} {}
    };

    // Per leaf, how far the word lies outside the box in each component
    // (below its least, or above its greatest: at most one is positive),
    // squared and added, against the leaf's largest gap.
    static uint32_t Reach(const seeding::Tables& t, const Word& w, int l) {
        V d = L::Zero();
        for (int j = 0; j < 2 * 2; j++) {
            const V x = L::Sub16(L::Load(t.box[j] + l), w.box[j]);
            const V out = L::Sub16(x, L::Min16(x, L::Zero()));
            d = L::Add32(d, L::MulAdd16(out, out));
        }
        return L::Bits32(L::Gt32(L::Load(t.most + l), d));
    }

    // The squared distances of vectors u to u + Q - 1 from the word.
    static V SquaredFrom(const seeding::Tables& t, int u, const Word& w) {
        const V d01 = L::Sub16(L::Load(t.pairs[0] + u), w.w01);
        const V d23 = L::Sub16(L::Load(t.pairs[1] + u), w.w23);
        return L::Add32(L::MulAdd16(d01, d01), L::MulAdd16(d23, d23));
    }

    // gap * count is below 2^31, so the 32-bit products are exact; each is
    // kept for the draws.
    static bool Measure(seeding::Tables& t, int at, const Word& w, uint64_t& weight, int32_t& most) {
        int32_t* __restrict gap = t.gap + at;
        int32_t* __restrict owner = t.owner + at;
        const uint32_t* __restrict p01 = t.pairs[0] + at;
        const uint32_t* __restrict p23 = t.pairs[1] + at;
        const uint32_t* __restrict times = t.times + at;
        uint32_t* __restrict chances = t.chance + at;
        // Most leaves the box test lets through have no vector the word
        // takes: a first pass only asks whether any, keeping the distances
        // for the second, and writes nothing of the tables.
        alignas(64) int32_t distance[seeding::LEAF];
        V any = L::Zero();
        for (int u = 0; u < seeding::LEAF; u += Q) {
            const V d01 = L::Sub16(L::Load(p01 + u), w.w01);
            const V d23 = L::Sub16(L::Load(p23 + u), w.w23);
            const V d = L::Add32(L::MulAdd16(d01, d01), L::MulAdd16(d23, d23));
            L::Store(distance + u, d);
            any = L::Or(any, L::Gt32(L::Load(gap + u), d));
        }
        if (L::None(any)) return false;
        V sum = L::Zero(), large = L::Zero();
        for (int u = 0; u < seeding::LEAF; u += Q) {
            const V d = L::Load(distance + u);
            const V was = L::Load(gap + u);
            const V nearer = L::Gt32(was, d);
            const V now = L::Min32(was, d);
            L::Store(gap + u, now);
            L::Store(owner + u, L::Select(nearer, w.number, L::Load(owner + u)));
            const V weight = L::Mul32(now, L::Load(times + u));
            L::Store(chances + u, weight);
            sum = L::AddWide(sum, weight);
            large = L::Max32(large, now);
        }
        alignas(64) int32_t lanes[Q];
        L::Store(lanes, large);
        int32_t m = lanes[0];
        for (int q = 1; q < Q; q++) m = lanes[q] > m ? lanes[q] : m;
        most = m;
        weight = L::Total64(sum);
        return true;
    }

    static uint64_t Fall(const seeding::Tables& t, int at, const Word& w) {
        V sum = L::Zero();
        for (int u = at; u < at + seeding::LEAF; u += Q) {
            const V fall = L::Max32(L::Sub32(L::Load(t.gap + u), SquaredFrom(t, u, w)), L::Zero());
            sum = L::AddWide(sum, L::Mul32(fall, L::Load(t.times + u)));
        }
        return L::Total64(sum);
    }
};
