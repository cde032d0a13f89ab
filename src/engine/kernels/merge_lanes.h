// The merging's scans (merge.h) over N float lanes, N = Lanes::W / 4: each
// slot's nearest, found with a screen that passes by the slots that cannot
// be nearer, every slot it lets through offered (merge_tables.h) in
// integers. Included where the kernels are (inside a target's namespace and
// region, after its Lanes); includes nothing itself (merge_tables.h first).
//
// The screen tries slot j as slot s's nearest by count_j d < value_s
// (count_s + count_j), d the squared distance of their means: the exact
// test divided through, value_s raised by 2^-18. The means, counts and
// their sums are whole and below 2^24, so exact as floats; the squares, d,
// the products and value_s are each rounded by at most 2^-24, about ten
// roundings in all against the 2^-18, so a slot nearer by the exact test
// always passes. A slot with no nearest yet has value_s infinite and lets
// every slot through; a slot past the last live one has a mean too far,
// whose squares are infinite, and value 0: it never passes either way (and
// inf < inf is false).
template <int N>
struct MergeVectors;
template <>
struct MergeVectors<4> {
    using Floats = float __attribute__((vector_size(16)));
    using Masks = int32_t __attribute__((vector_size(16)));
};
template <>
struct MergeVectors<8> {
    using Floats = float __attribute__((vector_size(32)));
    using Masks = int32_t __attribute__((vector_size(32)));
};

template <int N>
struct MergeLanes {
    using Floats = typename MergeVectors<N>::Floats;
    using Masks = typename MergeVectors<N>::Masks;
    static_assert(N <= merging::LANES, "the tables are padded for LANES slots past the last");

    static Floats Splat(float x) { return Floats{} + x; }
    static Floats At(const float* p) {
        Floats x;
        __builtin_memcpy(&x, p, sizeof x);
        return x;
    }
    // Whether any lane of a comparison's mask is set: its sign bits, by the
    // target's own Lanes.
    static bool Any(Masks m) {
        static_assert(sizeof(Masks) == sizeof(typename Lanes::V), "one mask a register");
        typename Lanes::V v;
        __builtin_memcpy(&v, &m, sizeof v);
        return Lanes::Bits32(v) != 0;
    }

    // The squared distances of the means of slots j to j + N - 1 from a's.
    static Floats Squares(const merging::Tables& t, const Floats* at, int j) {
        Floats d = {};
        for (int c = 0; c < DIM; c++) {
            const Floats x = At(&t.meanOf[c][j]) - at[c];
            d += x * x;
        }
        return d;
    }

    static float Least(Floats x) {
        float m = x[0];
        for (int l = 1; l < N; l++) m = x[l] < m ? x[l] : m;
        return m;
    }

    // Slot a's nearest among all the others (the slots past the last never
    // pass the screen), screened from just above t.least[a], a cost no less
    // than the least: only the nearest and near ties come through to be
    // offered, where a screen from nothing lets through every slot nearer
    // than those before it. Given none, a first pass in floats alone finds
    // about the least.
    static void Nearest(merging::Tables& t, int a) {
        Floats at[DIM];
        for (int c = 0; c < DIM; c++) at[c] = Splat(t.meanOf[c][a]);
        const Floats na = Splat(t.countOf[a]);
        float bound = t.least[a];
        if (!(bound < __builtin_inff())) {
            Floats least = Splat(__builtin_inff());
            Masks lane;
            for (int l = 0; l < N; l++) lane[l] = l;
            for (int j0 = 0; j0 < t.live; j0 += N) {
                const Floats n = At(&t.countOf[j0]);
                const Floats cost = n * Squares(t, at, j0) / (n + na);
                least = (lane + j0 == a || cost >= least) ? least : cost;
            }
            bound = Least(least);
        }
        merging::Unknown(t, a);
        merging::Bound(t, a, bound);
        Floats value = Splat(t.value[a]);
        for (int j0 = 0; j0 < t.live; j0 += N) {
            const Floats n = At(&t.countOf[j0]);
            const Masks pass = n * Squares(t, at, j0) < value * (n + na);
            if (!Any(pass)) continue;
            for (int l = 0; l < N; l++)
                if (pass[l] && j0 + l != a) merging::Offer(t, a, j0 + l, merging::Squared(t, a, j0 + l));
            value = Splat(t.value[a]);
        }
        merging::Priced(t, a);
    }

    // Every slot's nearest, each pair measured once: in row a, slot j > a
    // is offered to a and a to j. Each slot sees its offers in increasing
    // order, as in a scan of its own.
    static void AllNearest(merging::Tables& t) {
        // The first pass, each pair once, as in Nearest.
        for (int s = 0; s < t.live + N; s++) t.least[s] = __builtin_inff();
        for (int a = 0; a < t.live; a++) {
            Floats at[DIM];
            for (int c = 0; c < DIM; c++) at[c] = Splat(t.meanOf[c][a]);
            const Floats na = Splat(t.countOf[a]);
            Floats row = Splat(__builtin_inff());
            for (int j0 = a + 1; j0 < t.live; j0 += N) {
                const Floats n = At(&t.countOf[j0]);
                const Floats share = Squares(t, at, j0) / (n + na);
                const Floats mine = n * share, theirs = na * share;
                row = mine < row ? mine : row;
                const Floats column = At(&t.least[j0]);
                const Floats low = theirs < column ? theirs : column;
                __builtin_memcpy(&t.least[j0], &low, sizeof low);
            }
            const float r = Least(row);
            t.least[a] = r < t.least[a] ? r : t.least[a];
        }
        for (int s = 0; s < t.live; s++) merging::Unknown(t, s), merging::Bound(t, s, t.least[s]);
        for (int a = 0; a < t.live; a++) {
            Floats at[DIM];
            for (int c = 0; c < DIM; c++) at[c] = Splat(t.meanOf[c][a]);
            const Floats na = Splat(t.countOf[a]);
            Floats value = Splat(t.value[a]);
            for (int j0 = a + 1; j0 < t.live; j0 += N) {
                const Floats n = At(&t.countOf[j0]);
                const Floats d = Squares(t, at, j0);
                const Floats sum = n + na;
                const Masks row = n * d < value * sum;
                const Masks column = na * d < At(&t.value[j0]) * sum;
                if (!Any(row | column)) continue;
                for (int l = 0; l < N && j0 + l < t.live; l++) {
                    if (!row[l] && !column[l]) continue;
                    const uint32_t exact = merging::Squared(t, a, j0 + l);
                    if (column[l]) merging::Offer(t, j0 + l, a, exact);
                    if (row[l]) merging::Offer(t, a, j0 + l, exact);
                }
                value = Splat(t.value[a]);
            }
        }
        for (int s = 0; s < t.live; s++) merging::Priced(t, s);
    }
};
