// The seeding's passes over the leaves (seed_tables.h), over the leaf
// kernels K of one target: a new seed measured against the vectors it can
// take, and how much a candidate would lower the total around it. Included
// where the kernels are (inside a target's namespace and region); includes
// nothing itself (seed_tables.h first).
//
// K::Word(word, k) holds a word and its number as the kernels want them;
// K::Reach(t, w, l) has bit i set when leaf l + i (of K::LEAVES_AT_ONCE)
// has a vector the word could take: its box is nearer the word than the
// leaf's largest gap; K::Measure(t, at, w, weight, most) measures the leaf
// of vectors at to at + LEAF - 1, a strictly smaller distance taking the
// vector (the lower number keeps a tie), and returns whether any was taken,
// with the leaf's weight and largest gap found again if so; K::Fall(t, at,
// w), the leaf's share of the fall.
template <class K>
struct SeedPasses {
    using Word = typename K::Word;

    // Every leaf the word can reach, in order.
    static void Measure(seeding::Tables& t, const int8_t* word, int k) {
        const Word w(word, k);
        for (int l0 = 0; l0 < t.leaves; l0 += K::LEAVES_AT_ONCE)
            for (uint32_t bits = K::Reach(t, w, l0); bits != 0; bits &= bits - 1) {
                const int l = l0 + __builtin_ctz(bits);
                const uint64_t before = t.weight[l];
                if (!K::Measure(t, seeding::LEAF * l, w, t.weight[l], t.most[l])) continue;
                t.group[l / seeding::GROUP] = t.group[l / seeding::GROUP] - before + t.weight[l];
                t.total = t.total - before + t.weight[l];
            }
    }
    // How much the total would fall if word became a seed, over its own
    // leaf: a candidate's fall is mostly there, and this costs one leaf.
    static uint64_t Fall(seeding::Tables& t, const int8_t* word, int leaf) { return K::Fall(t, seeding::LEAF * leaf, Word(word, 0)); }
};
