/* The refined training's output pinned, effort by effort, through the public
 * C API alone: for each small fixture below, the FNV-1a hash of the packed
 * bytes and the total squared error of their decoding against the fixture.
 *
 *   packed_bytes_test
 *
 * Why these values hold: the training decides with integers only and draws
 * from a generator of its own seeded from each chunk's number, and the
 * fixtures are made with integers only, so a fixture packs to the same bytes
 * on every machine, at every kernel level (OMBRISK_SIMD) and on any thread.
 * The values were taken from the library built at commit f2b33ce, whose tools
 * wrote the same files on x86-64, aarch64 and Windows; only sparse's error of
 * 0 follows from a rule alone (fewer distinct vectors than codewords).
 *
 * What changes them, each tried on purpose: the codebook trained from the
 * merged cells instead of each vector's nearest codeword; another tie rule
 * in the merging (the tournament, the nearest cell, the cost's remainder) or
 * in the trials (the ranking, a vector as near the trial's codeword as its
 * own, a trial that leaves the error as it was); a tournament not replayed;
 * the trials' distances apart left stale; effort 3 without its reassignment
 * or its last steps after the trials; the final means skipped. The grid
 * fixtures are there for the ties. No fixture reaches an empty codeword with
 * error left to split; that rule is held by the unit test
 * Refined.MeansRoundAndEmptyCodewordsSplitTheCostliestCells.
 *
 * The error says how much sound a change costs or buys (0.05 dB is about 1.2%
 * of it); a deliberate change of the training records its new values here,
 * saying what the difference is.
 *
 * Exit status 0 passed, 1 failed; each failure is printed with the values got
 * and the values pinned. */
#include "ombrisk.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { SHORT = 3000 };

/* A 32-bit LCG, for the fixtures' noise and draws. */
static uint32_t next(uint32_t *state) {
    *state = *state * 1664525u + 1013904223u;
    return *state;
}

static int8_t clip(int64_t v) { return (int8_t)(v > 127 ? 127 : v < -128 ? -128 : v); }

/* A sine by integers alone, in 64 bits (a long has 32 on Windows), so that
 * every machine makes the same samples whatever its libm: Minsky's circle,
 * x and y in 1/65536ths, turned by step/65536 of a radian a sample. */
struct circle {
    int64_t x, y;
};

static int64_t turn(struct circle *c, int64_t step) {
    c->x -= step * c->y / 65536;
    c->y += step * c->x / 65536;
    return c->y;
}

/* A tone gliding up some two octaves under a rise and a fall, with a little
 * noise: thousands of distinct vectors, merged down at every effort. */
static void glide(int8_t *out, size_t count, unsigned seed) {
    (void)seed;
    uint32_t lcg = 12345u;
    struct circle c = {0, (int64_t)100 * 65536};
    for (size_t i = 0; i < count; i++) {
        const int64_t step = 4096 + (int64_t)(12288 * i / count); /* 0.0625 to 0.25 radian */
        const int64_t envelope = 30 + (int64_t)(70 * (i < count / 2 ? i : count - i) / (count / 2)); /* percent */
        const int noise = (int)(next(&lcg) >> 28) - 8;
        out[i] = clip(turn(&c, step) / 65536 * envelope / 100 + noise);
    }
}

/* Noise from -100 to 100: nearly every vector distinct, no codebook fits. */
static void noise(int8_t *out, size_t count, unsigned seed) {
    (void)seed;
    uint32_t lcg = 777u;
    for (size_t i = 0; i < count; i++) out[i] = (int8_t)((int)((next(&lcg) >> 16) % 201) - 100);
}

/* Each sample one of -6, -3, 0, 3, 6: 625 distinct vectors on a grid, where
 * many distances are equal and every tie rule decides something. */
static void levels(int8_t *out, size_t count, unsigned seed) {
    (void)seed;
    uint32_t lcg = 4242u;
    for (size_t i = 0; i < count; i++) out[i] = (int8_t)(3 * (int)((next(&lcg) >> 16) % 5) - 6);
}

/* A short sample: 750 vectors of a chirp, the rest of the chunk the zeros of
 * its completion, which outweigh them all. */
static void chirp(int8_t *out, size_t count, unsigned seed) {
    (void)seed;
    struct circle c = {0, (int64_t)90 * 65536};
    for (size_t i = 0; i < count; i++) out[i] = clip(turn(&c, 1300 + 8 * (int64_t)i) / 65536);
}

/* Each sample one of -1, 0, 1: 81 distinct vectors, fewer than the codebook's
 * 256, so every effort codes the chunk losslessly (by the rule, not by
 * recording: the error must be 0). */
static void sparse(int8_t *out, size_t count, unsigned seed) {
    (void)seed;
    uint32_t lcg = 99u;
    for (size_t i = 0; i < count; i++) out[i] = (int8_t)((int)((next(&lcg) >> 16) % 3) - 1);
}

/* Samples on a grid drawn by seed: 3 to 8 levels 1 to 3 apart, the count and
 * the spacing drawn too. Seeds 5, 6 and 8 (5 levels 1 apart, 7 levels 2
 * apart, 7 levels 1 apart) make trials whose outcome a tie decides: a vector
 * as near the trial's codeword as its own, a trial that leaves the error as
 * it was. */
static void grid(int8_t *out, size_t count, unsigned seed) {
    uint32_t lcg = seed * 2654435761u + 7;
    const int count_of_levels = 3 + (int)((next(&lcg) >> 16) % 6), spacing = 1 + (int)((next(&lcg) >> 16) % 3);
    for (size_t i = 0; i < count; i++)
        out[i] = (int8_t)(spacing * ((int)((next(&lcg) >> 16) % count_of_levels) - count_of_levels / 2));
}

static uint64_t fnv1a(const uint8_t *bytes, size_t size) {
    uint64_t h = 0xcbf29ce484222325u;
    for (size_t i = 0; i < size; i++) h = (h ^ bytes[i]) * 0x100000001b3u;
    return h;
}

static uint64_t squared_error(const int8_t *a, const int8_t *b, size_t count) {
    uint64_t sum = 0;
    for (size_t i = 0; i < count; i++) {
        long e = (long)a[i] - b[i];
        sum += (uint64_t)(e * e);
    }
    return sum;
}

static double snr_db(const int8_t *samples, size_t count, uint64_t error) {
    uint64_t signal = 0;
    for (size_t i = 0; i < count; i++) signal += (uint64_t)((long)samples[i] * samples[i]);
    return error ? 10 * log10((double)signal / (double)error) : INFINITY;
}

static const struct fixture {
    const char *name;
    void (*make)(int8_t *, size_t, unsigned);
    unsigned seed;
    size_t count;
} FIXTURES[] = {
    {"glide", glide, 0, OMBRISK_CHUNK},
    {"noise", noise, 0, OMBRISK_CHUNK},
    {"levels", levels, 0, OMBRISK_CHUNK},
    {"grid5", grid, 5, OMBRISK_CHUNK},
    {"grid6", grid, 6, OMBRISK_CHUNK},
    {"grid8", grid, 8, OMBRISK_CHUNK},
    {"chirp", chirp, 0, SHORT},
    {"sparse", sparse, 0, OMBRISK_CHUNK},
};

/* fixture, effort, layout, filter: the FNV-1a hash of the packed record and
 * the total squared error of its decoding over the fixture's length (the SNR
 * beside it), as the library built at commit f2b33ce packs them. */
static const struct golden {
    const char *fixture;
    int effort;
    ombrisk_layout layout;
    int filter;
    uint64_t hash;
    uint64_t error;
} GOLDEN[] = {
    {"glide", 1, OMBRISK_STRAIGHT, 0, 0x2152fa18ed6ba7c8u, 461321}, /* 22.039 dB */
    {"glide", 2, OMBRISK_STRAIGHT, 0, 0xae46c7492358b6aeu, 431993}, /* 22.325 dB */
    {"glide", 3, OMBRISK_STRAIGHT, 0, 0x3141a02972a18e53u, 410050}, /* 22.551 dB */
    {"glide", 2, OMBRISK_INTERLEAVED, 1, 0x74c9cf2ca52a89fdu, 2593503}, /* 14.541 dB */
    {"noise", 1, OMBRISK_STRAIGHT, 0, 0xade8b9463d603afdu, 6947345}, /* 12.011 dB */
    {"noise", 2, OMBRISK_STRAIGHT, 0, 0xf19fde251ded646du, 6454414}, /* 12.330 dB */
    {"noise", 3, OMBRISK_STRAIGHT, 0, 0x9963f806914ddcf3u, 6064008}, /* 12.601 dB */
    {"levels", 1, OMBRISK_STRAIGHT, 0, 0x4e23f05613400506u, 29857}, /* 12.960 dB */
    {"levels", 2, OMBRISK_STRAIGHT, 0, 0x98617e0dc832eff5u, 26584}, /* 13.464 dB */
    {"levels", 3, OMBRISK_STRAIGHT, 0, 0x1a8535b573bdcd34u, 25747}, /* 13.603 dB */
    {"grid5", 1, OMBRISK_STRAIGHT, 0, 0x6185168c8634bec5u, 4604}, /* 11.544 dB */
    {"grid5", 2, OMBRISK_STRAIGHT, 0, 0xd81a1fd2e19486e4u, 4195}, /* 11.948 dB */
    {"grid5", 3, OMBRISK_STRAIGHT, 0, 0x18ea527e9939cd3au, 4237}, /* 11.904 dB */
    {"grid6", 3, OMBRISK_STRAIGHT, 0, 0x2ae8ad89234f8f83u, 29323}, /* 12.561 dB */
    {"grid8", 3, OMBRISK_STRAIGHT, 0, 0x8fdbddcb1d98a1a0u, 9096}, /* 11.604 dB */
    {"chirp", 1, OMBRISK_STRAIGHT, 0, 0x78fbdc205452be9eu, 8584}, /* 31.486 dB */
    {"chirp", 2, OMBRISK_STRAIGHT, 0, 0x8d266e65e66eefc3u, 6382}, /* 32.773 dB */
    {"chirp", 3, OMBRISK_STRAIGHT, 0, 0xf99f1accaf2d1433u, 6251}, /* 32.863 dB */
    {"sparse", 1, OMBRISK_STRAIGHT, 0, 0xc079114d8837e6a8u, 0}, /* inf dB */
    {"sparse", 2, OMBRISK_STRAIGHT, 0, 0xb10e81b65b1a5f19u, 0}, /* inf dB */
    {"sparse", 3, OMBRISK_STRAIGHT, 0, 0x3a0037052beff06bu, 0}, /* inf dB */
};

int main(void) {
    int failures = 0;
    static int8_t samples[OMBRISK_CHUNK], decoded[OMBRISK_CHUNK];
    static uint8_t packed[OMBRISK_RECORD];
    for (size_t g = 0; g < sizeof GOLDEN / sizeof GOLDEN[0]; g++) {
        const struct golden *want = &GOLDEN[g];
        const struct fixture *f = NULL;
        for (size_t i = 0; i < sizeof FIXTURES / sizeof FIXTURES[0]; i++)
            if (strcmp(FIXTURES[i].name, want->fixture) == 0) f = &FIXTURES[i];
        if (f == NULL) {
            fprintf(stderr, "FAILED: no fixture %s\n", want->fixture);
            failures++;
            continue;
        }
        f->make(samples, f->count, f->seed);
        ombrisk_options o;
        ombrisk_options_init(&o);
        o.effort = want->effort;
        o.layout = want->layout;
        o.filter = want->filter;
        size_t written = 0, count = 0;
        ombrisk_status s = ombrisk_encode(&o, samples, f->count, packed, sizeof packed, &written);
        if (s == OMBRISK_OK) s = ombrisk_decode(o.layout, packed, written, decoded, sizeof decoded, &count);
        if (s != OMBRISK_OK || written != sizeof packed || count != OMBRISK_CHUNK) {
            fprintf(stderr, "FAILED: %s at effort %d: %s\n", f->name, want->effort, ombrisk_status_text(s));
            failures++;
            continue;
        }
        const uint64_t hash = fnv1a(packed, sizeof packed), error = squared_error(samples, decoded, f->count);
        const double db = snr_db(samples, f->count, error);
        if (hash != want->hash || error != want->error) {
            fprintf(stderr,
                    "FAILED: %s at effort %d (layout %d, filter %d): bytes 0x%016llx, error %llu (%.3f dB); "
                    "pinned 0x%016llx, error %llu (%.3f dB)\n",
                    f->name, want->effort, (int)want->layout, want->filter, (unsigned long long)hash,
                    (unsigned long long)error, db, (unsigned long long)want->hash, (unsigned long long)want->error,
                    snr_db(samples, f->count, want->error));
            failures++;
        }
    }
    if (failures == 0) fprintf(stderr, "%zu packings as pinned\n", sizeof GOLDEN / sizeof GOLDEN[0]);
    return failures ? 1 : 0;
}
