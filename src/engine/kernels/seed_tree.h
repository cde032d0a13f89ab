// The seeding's passes over the tree (seed_tables.h), over the leaf kernels
// K of one target: a new seed measured against the vectors it can take, and
// how much a candidate would lower the total around it. Included where the kernels are
// (inside a target's namespace and region); includes nothing itself
// (seed_tables.h first).
//
// K::Word(word, k) holds a word and its number as the kernels want them;
// K::Measure(t, at, w, weight, most) measures the leaf of vectors at to
// at + LEAF - 1, a strictly smaller distance taking the vector (the lower
// number keeps a tie), and returns whether any was taken, with the leaf's
// weight and largest gap found again if so; K::Fall(t, at, w), the leaf's
// share of the fall.
template <class K>
struct SeedTree {
    using Word = typename K::Word;

    // Node i, which word can reach: whether it took any vector.
    static bool MeasureNode(seeding::Tables& t, int i, const int8_t* word, const Word& w) {
        seeding::Node& n = t.nodes[i];
        if (n.Leaf()) return K::Measure(t, seeding::LEAF * n.first, w, n.weight, n.most);
        seeding::Node& l = t.nodes[i + 1];
        seeding::Node& r = t.nodes[n.right];
        const bool left = !seeding::Beyond(l, word) && MeasureNode(t, i + 1, word, w);
        const bool right = !seeding::Beyond(r, word) && MeasureNode(t, n.right, word, w);
        if (!left && !right) return false;
        n.weight = l.weight + r.weight;
        n.most = l.most > r.most ? l.most : r.most;
        return true;
    }

    static void Measure(Encoder& e, const int8_t* word, int k) {
        if (!seeding::Beyond(e.seeding.nodes[0], word)) MeasureNode(e.seeding, 0, word, Word(word, k));
    }
    // How much the total would fall if word became a seed, over the leaves
    // from SIDE before leaf to SIDE after: a candidate's fall is mostly
    // there, and this costs a few leaves, not a walk.
    static uint64_t Fall(Encoder& e, const int8_t* word, int leaf) {
        const seeding::Tables& t = e.seeding;
        const Word w(word, 0);
        const int from = leaf - seeding::SIDE > 0 ? leaf - seeding::SIDE : 0;
        const int to = leaf + seeding::SIDE < t.leaves - 1 ? leaf + seeding::SIDE : t.leaves - 1;
        uint64_t sum = 0;
        for (int l = from; l <= to; l++) sum += K::Fall(t, seeding::LEAF * l, w);
        return sum;
    }
};
