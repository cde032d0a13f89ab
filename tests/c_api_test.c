/* The library as a C program sees it: only the public header, compiled as C.
 *
 *   c_api_test SECTION DIR [OMBRISK OMBRISK-PACK OMBRISK-UNPACK]
 *
 * SECTION is one of:
 *   bytes     the records of every option set equal the tools' files, chunk by
 *             chunk and whole, and their decoding the tools' decoding;
 *   format    a record built by hand decodes as the format says;
 *   statuses  every refusal, with nothing written;
 *   threads   8 threads encoding different samples at once, twice, give the
 *             serial bytes;
 *   spread    one sample on many threads (options.threads, and encoders told
 *             where their chunk lies by ombrisk_encoder_seek) gives the bytes
 *             of one thread; the 1.0 options' size keeps one thread;
 *   memory    under a stepped address-space limit, only success or
 *             OMBRISK_ERROR_MEMORY, never a signal;
 *   convert   other sample formats to 8 bits, worked out by hand, and every
 *             refusal.
 * DIR is a scratch folder of the section's own. Exit status 0 passed, 1 failed,
 * 77 skipped (the memory limit under a sanitizer). */
#define _GNU_SOURCE
#include "ombrisk.h"

#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <direct.h>
#include <process.h>
/* _mkdir takes a path alone, so the mode is dropped here and the two-argument call in main
   compiles on both systems. */
#define mkdir(name, mode) _mkdir(name)
#else
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

/* Failed checks so far. A section goes on after a failed check and still returns 0, so one run can
   report several; main turns a count above zero into exit status 1. */
static int failures = 0;

/* Prints one line to stderr and counts it, then returns. A caller that cannot go on after the
   failure has to leave by itself, with continue, return or goto. */
static void fail(const char *format, ...) {
    va_list args;
    va_start(args, format);
    fprintf(stderr, "FAILED: ");
    vfprintf(stderr, format, args);
    fprintf(stderr, "\n");
    va_end(args);
    failures++;
}

/* The do-while makes the macro a single statement, so it also works as the body of an if or for
   without braces. The message arguments are evaluated only when the condition is false, the
   condition exactly once, so it may hold the call under test. */
#define CHECK(cond, ...) \
    do {                 \
        if (!(cond)) fail(__VA_ARGS__); \
    } while (0)

/* Ends the whole process with status 1 when memory runs out, so callers use the result unchecked.
   A size of 0 asks for one byte, because malloc(0) may return NULL without any shortage. The
   caller frees the block. */
static void *xmalloc(size_t size) {
    void *p = malloc(size ? size : 1);
    if (p == NULL) {
        fprintf(stderr, "test out of memory\n");
        exit(1);
    }
    return p;
}

/* A fixture by rule: a tone gliding from 220 to 880 cycles a second at 22050 Hz
 * with an envelope, plus a little noise from a 32-bit LCG; `variant` moves the
 * pitch and the noise so different threads get different sounds. */
static void make_sample(int8_t *out, size_t count, unsigned variant) {
    uint32_t lcg = 12345u + variant * 7919u;
    double phase = 0;
    for (size_t i = 0; i < count; i++) {
        /* Runs from 0 to just under 1 over the sample, so the glide and the envelope stretch with
           `count`: the same variant at another length is a different sound, not a longer or
           shorter cut of it. */
        double t = (double)i / (double)(count ? count : 1);
        /* The phase is summed step by step rather than computed from i, so the pitch can change
           without a jump in the wave. At i = 0 with variant 0 the step is 220 / 22050 of a cycle. */
        phase += 2 * 3.14159265358979 * (220.0 + 660.0 * t + 37.0 * variant) / 22050.0;
        /* Unsigned 32-bit wraparound is the generator's modulus; a wider or signed type would
           change the noise. */
        lcg = lcg * 1664525u + 1013904223u;
        /* The top four bits give 0 to 15, so the noise lies between -8 and 7. */
        int noise = (int)(lcg >> 28) - 8;
        /* The envelope rises from 0.3 at the start to 1.0 in the middle and falls back, so the
           tone peaks at 100 and the sum stays within -108 to 107. The clamp on the next line
           matters once these numbers are raised. */
        int v = (int)lrint(100.0 * sin(phase) * (0.3 + 0.7 * sin(3.14159265358979 * t))) + noise;
        out[i] = (int8_t)(v > 127 ? 127 : v < -128 ? -128 : v);
    }
}

/* 3 whole chunks and a short fourth: the completion, the carried filter state
 * and generator, and the per-chunk seeding all show. */
#define SAMPLES ((size_t)3 * OMBRISK_CHUNK + 1696)

/* Starts from the library's own initializer, which sets `size` and clears the callback, and then
   overrides three fields. A struct filled by hand without the right `size` would be refused, as
   section_statuses checks. */
static ombrisk_options options_of(ombrisk_layout layout, int filter, int effort) {
    ombrisk_options o;
    ombrisk_options_init(&o);
    o.layout = layout;
    o.filter = filter;
    o.effort = effort;
    return o;
}

/* ---------------------------------------------------------------- files */

static const char *dir;

/* Two bytes beyond the names: one for the slash, one for the closing zero. The caller frees the
   result. */
static char *path_in(const char *name) {
    size_t n = strlen(dir) + strlen(name) + 2;
    char *p = xmalloc(n);
    snprintf(p, n, "%s/%s", dir, name);
    return p;
}

/* Ends the process on a failure, since the tools have nothing to work on without the file. The
   result of fclose counts too: buffered bytes may reach the disk only there. */
static void write_file(const char *name, const void *data, size_t size) {
    char *p = path_in(name);
    FILE *f = fopen(p, "wb");
    if (f == NULL || fwrite(data, 1, size, f) != size || fclose(f) != 0) {
        fprintf(stderr, "cannot write %s\n", p);
        exit(1);
    }
    free(p);
}

/* The whole file, or NULL (size 0) when it cannot be read. */
static uint8_t *read_file(const char *name, size_t *size) {
    char *p = path_in(name);
    FILE *f = fopen(p, "rb");
    *size = 0;
    free(p);
    if (f == NULL) return NULL;
    /* The buffer doubles as soon as it is full, so at every fread there is room left and a return
       of 0 means the end of the file or an error, not a lack of space. An empty file gives a
       buffer with size 0, not NULL. */
    size_t cap = 1 << 16;
    uint8_t *data = xmalloc(cap);
    size_t got;
    while ((got = fread(data + *size, 1, cap - *size, f)) > 0) {
        *size += got;
        if (*size == cap) {
            cap *= 2;
            uint8_t *more = realloc(data, cap);
            if (more == NULL) exit(1);
            data = more;
        }
    }
    fclose(f);
    return data;
}

/* Runs a tool in the scratch folder, standard input from /dev/null and its
 * console text dropped; true when it exits 0. */
#ifdef _WIN32
/* Windows: the tool is started in the folder, its console text kept. */
static int run(char *const argv[]) {
    char here[4096];
    if (_getcwd(here, sizeof here) == NULL || _chdir(dir) != 0) return 0;
    /* With _P_WAIT the call returns the tool's exit status, or -1 when it could not be started, so
       the comparison with 0 below covers both. */
    const intptr_t status = _spawnv(_P_WAIT, argv[0], (const char *const *)argv);
    /* Goes back to the former folder whatever the tool returned, because `dir` may be a relative
       path and path_in would otherwise look for it inside itself. */
    return _chdir(here) == 0 && status == 0;
}
#else
static int run(char *const argv[]) {
    pid_t pid = fork();
    if (pid < 0) return 0;
    if (pid == 0) {
        /* Only standard input and standard output go to /dev/null. The tool's stderr is left as it
           is, so its error messages appear beside the test's own. */
        int null = open("/dev/null", O_RDWR);
        if (null < 0 || chdir(dir) != 0) _exit(126);
        dup2(null, 0);
        dup2(null, 1);
        /* The child has already changed folder, so a relative tool path containing a slash is
           resolved from the scratch folder, not from where the test was started. */
        execv(argv[0], argv);
        /* Reached only when execv fails. _exit leaves without flushing the stdio buffers copied
           from the parent, whose text would otherwise come out twice. */
        _exit(127);
    }
    int status;
    if (waitpid(pid, &status, 0) != pid) return 0;
    /* A tool killed by a signal has no exit status and counts as not having run. */
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
#endif

/* ---------------------------------------------------------------- bytes */

/* The sample packed chunk by chunk through one encoder; NULL on a failure.
 * After every chunk the encoder's decoding is the record's: none before the
 * first, then what ombrisk_decode makes of the record just written. */
static uint8_t *encode_by_chunks(const ombrisk_options *o, const int8_t *samples, size_t count) {
    ombrisk_encoder *e = NULL;
    ombrisk_status s = ombrisk_encoder_new(o, &e);
    if (s != OMBRISK_OK) {
        fail("ombrisk_encoder_new: %s", ombrisk_status_text(s));
        return NULL;
    }
    CHECK(ombrisk_encoder_decoded(e) == NULL, "a new encoder has a decoding");
    uint8_t *packed = xmalloc(ombrisk_packed_size(count));
    int8_t *decoded = xmalloc(OMBRISK_CHUNK); /* the threads section runs this on several threads at once */
    for (size_t at = 0, r = 0; at < count; at += OMBRISK_CHUNK, r++) {
        size_t n = count - at < OMBRISK_CHUNK ? count - at : OMBRISK_CHUNK;
        s = ombrisk_encode_chunk(e, samples + at, n, packed + r * OMBRISK_RECORD);
        if (s != OMBRISK_OK) {
            fail("ombrisk_encode_chunk: %s", ombrisk_status_text(s));
            free(packed);
            packed = NULL;
            break;
        }
        size_t written = 0;
        s = ombrisk_decode(o->layout, packed + r * OMBRISK_RECORD, OMBRISK_RECORD, decoded, OMBRISK_CHUNK, &written);
        const int8_t *got = ombrisk_encoder_decoded(e);
        CHECK(s == OMBRISK_OK && got != NULL && memcmp(got, decoded, OMBRISK_CHUNK) == 0,
              "chunk %zu: ombrisk_encoder_decoded is not the record's decoding", r);
    }
    free(decoded);
    ombrisk_encoder_free(e);
    return packed;
}

/* Both ways of encoding give the tool's file, and its decoding the tool's. */
static void compare_with(const char *what, const ombrisk_options *o, const int8_t *samples, size_t count,
                         const char *packed_file, const char *decoded_file) {
    /* Reads the tool's two files as the expected results, then checks the library's three paths
       against them: the whole encoding, the encoding by chunks and the decoding. */
    size_t want_size, want_decoded_size;
    uint8_t *want = read_file(packed_file, &want_size);
    uint8_t *want_decoded = read_file(decoded_file, &want_decoded_size);
    size_t need = ombrisk_packed_size(count);
    CHECK(want != NULL && want_size == need, "%s: the tool's %s has %zu bytes, not %zu", what, packed_file, want_size, need);
    /* Decoding yields whole chunks, the completion of the last one included: 100000 samples pack
       into 4 records, which decode to 4 * 32768 = 131072 samples. */
    CHECK(want_decoded != NULL && want_decoded_size == need / OMBRISK_RECORD * OMBRISK_CHUNK,
          "%s: the tool's %s has %zu bytes", what, decoded_file, want_decoded_size);
    /* The comparisons below read `need` bytes of the tool's packed file, so a missing file or one
       of another size ends here. The jump passes over the buffers made below, and the label frees
       just the two read above. */
    if (want == NULL || want_size != need || want_decoded == NULL) goto done;

    uint8_t *whole = xmalloc(need);
    /* Starts at a value that is no whole number of records, so a call that leaves it unset fails
       the check. */
    size_t written = 1;
    ombrisk_status s = ombrisk_encode(o, samples, count, whole, need, &written);
    CHECK(s == OMBRISK_OK && written == need, "%s: ombrisk_encode %s, %zu written", what, ombrisk_status_text(s), written);
    CHECK(memcmp(whole, want, need) == 0, "%s: ombrisk_encode differs from %s", what, packed_file);

    uint8_t *chunks = encode_by_chunks(o, samples, count);
    CHECK(chunks != NULL && memcmp(chunks, want, need) == 0, "%s: ombrisk_encode_chunk differs from %s", what, packed_file);

    int8_t *decoded = xmalloc(want_decoded_size);
    /* Decodes the tool's file, not the library's own encoding, so a mistake made alike in the
       library's encoder and decoder cannot cancel out. */
    s = ombrisk_decode(o->layout, want, want_size, decoded, want_decoded_size, &written);
    CHECK(s == OMBRISK_OK && written == want_decoded_size, "%s: ombrisk_decode %s, %zu written", what, ombrisk_status_text(s),
          written);
    CHECK(memcmp(decoded, want_decoded, want_decoded_size) == 0, "%s: ombrisk_decode differs from %s", what, decoded_file);
    free(decoded);
    free(chunks);
    free(whole);
done:
    free(want);
    free(want_decoded);
}

static int section_bytes(char **tools) {
    /* The paths come from the optional arguments of main and are NULL when left out. This is a
       wrong call of the test, so it returns 1 at once instead of counting a failure. */
    if (tools[0] == NULL || tools[1] == NULL || tools[2] == NULL) {
        fprintf(stderr, "bytes needs the paths of ombrisk, ombrisk-pack and ombrisk-unpack\n");
        return 1;
    }
    int8_t *samples = xmalloc(SAMPLES);
    make_sample(samples, SAMPLES, 0);
    write_file("tone.sam", samples, SAMPLES);

    /* The classic tool: its four option sets, its files named by the layout. */
    static const struct {
        /* Ends at the first NULL, which the loop filling argv looks for. Three places hold the
           longest set, two options and the NULL. */
        const char *args[3];
        ombrisk_layout layout;
        int filter;
        const char *packed;
    } classic[] = {
        {{NULL}, OMBRISK_INTERLEAVED, 1, "tone.vce"},
        {{"-e", NULL}, OMBRISK_STRAIGHT, 1, "tone.vcs"},
        {{"-l", NULL}, OMBRISK_INTERLEAVED, 0, "tone.vce"},
        {{"-e", "-l", NULL}, OMBRISK_STRAIGHT, 0, "tone.vcs"},
    };
    for (size_t i = 0; i < sizeof classic / sizeof classic[0]; i++) {
        /* Room for the program, the name, two options and the NULL that ends the list. The places
           not filled by the next line stay NULL. */
        char *argv[5] = {tools[0], "tone", NULL, NULL, NULL};
        for (int a = 0; classic[i].args[a] != NULL; a++) argv[2 + a] = (char *)classic[i].args[a];
        char what[64];
        snprintf(what, sizeof what, "ombrisk tone %s %s", argv[2] ? argv[2] : "", argv[3] ? argv[3] : "");
        if (!run(argv)) {
            fail("%s did not run", what);
            continue;
        }
        /* Effort 0 stands for the classic training, as in the loop below, where it becomes
           --classic instead of --effort=0. */
        ombrisk_options o = options_of(classic[i].layout, classic[i].filter, 0);
        /* Compared right after the run, because the file names repeat: all four option sets decode
           to tone.sap, and two of them share each packed name. */
        compare_with(what, &o, samples, SAMPLES, classic[i].packed, "tone.sap");
    }

    /* ombrisk-pack at every effort and the classic training, both layouts,
     * with and without the filter; decoded by ombrisk-unpack. */
    for (int effort = 0; effort <= 3; effort++)
        for (int layout = 0; layout <= 1; layout++)
            for (int filter = 0; filter <= 1; filter++) {
                /* The extension has to match the layout: ombrisk-unpack is given no layout option
                   below and takes the layout from the file's name. */
                const char *packed = layout ? "p.vce" : "p.vcs";
                char effort_arg[32];
                /* The format is chosen by the effort too: 0 gives --classic, which has no place
                   for the number, and C ignores the spare argument; 2 gives --effort=2. */
                snprintf(effort_arg, sizeof effort_arg, effort ? "--effort=%d" : "--classic", effort);
                /* The filter comes last so that without it the NULL in its place ends the list
                   early. The message below picks the layout option out as argv[6], so an argument
                   put in before it would shift that index. */
                char *argv[] = {tools[1], "tone.sam", "-q", "-f", "-o", (char *)packed,
                                layout ? "--layout=interleaved" : "--layout=straight", effort_arg,
                                filter ? "--filter" : NULL, NULL};
                char what[128];
                snprintf(what, sizeof what, "ombrisk-pack %s %s %s", argv[6], effort_arg, filter ? "--filter" : "");
                if (!run(argv)) {
                    fail("%s did not run", what);
                    continue;
                }
                /* The output p.sap is left over from the combination before, so -f is needed to
                   replace it. */
                char *unpack[] = {tools[2], (char *)packed, "-q", "-f", "-o", "p.sap", NULL};
                if (!run(unpack)) {
                    fail("ombrisk-unpack of %s did not run", what);
                    continue;
                }
                ombrisk_options o = options_of((ombrisk_layout)layout, filter, effort);
                compare_with(what, &o, samples, SAMPLES, packed, "p.sap");
            }

    /* The defaults are ombrisk-pack's defaults. */
    char *argv[] = {tools[1], "tone.sam", "-q", "-f", "-o", "d.vcs", NULL};
    if (run(argv)) {
        ombrisk_options o;
        ombrisk_options_init(&o);
        char *unpack[] = {tools[2], "d.vcs", "-q", "-f", "-o", "d.sap", NULL};
        CHECK(run(unpack), "ombrisk-unpack d.vcs did not run");
        compare_with("ombrisk-pack's defaults", &o, samples, SAMPLES, "d.vcs", "d.sap");
    } else {
        fail("ombrisk-pack tone.sam did not run");
    }
    free(samples);
    return 0;
}

/* ---------------------------------------------------------------- format */

/* A record made by hand: codeword k is (k, -k, k / 2, 7 - k) as signed bytes,
 * vector n takes codeword (5n + 3) mod 256. The expected samples follow from
 * the layouts' definitions alone. */
static int section_format(void) {
    /* Each record is a codebook of 256 codewords of 4 bytes, filling bytes 0 to 1023, followed by
       8192 bytes that each pick a codeword. Two records with different codebooks show a decoder
       that keeps using the first one's. */
    static uint8_t record[2 * OMBRISK_RECORD];
    for (int r = 0; r < 2; r++) {
        uint8_t *rec = record + r * OMBRISK_RECORD;
        for (int k = 0; k < 256; k++) {
            /* Wraps within a byte: for k = 200 in the second record, 264 & 255 = 8, so that
               codeword is (8, -8, 4, -1). */
            int w = (k + 64 * r) & 255; /* the second record's codebook shifted */
            rec[4 * k + 0] = (uint8_t)w;
            rec[4 * k + 1] = (uint8_t)-w;
            rec[4 * k + 2] = (uint8_t)(w / 2);
            rec[4 * k + 3] = (uint8_t)(7 - w);
        }
        /* The cast takes the value mod 256: n = 50 gives 253, n = 51 gives 258, stored as 2. As 5
           is odd, any 256 vectors in a row use every codeword once. */
        for (int n = 0; n < 8192; n++) rec[1024 + n] = (uint8_t)(5 * n + 3);
    }
    static int8_t got[2 * OMBRISK_CHUNK];
    for (int layout = 0; layout <= 1; layout++) {
        size_t written = 0;
        ombrisk_status s = ombrisk_decode((ombrisk_layout)layout, record, sizeof record, got, sizeof got, &written);
        CHECK(s == OMBRISK_OK && written == sizeof got, "decode of the hand-made records: %s", ombrisk_status_text(s));
        int wrong = 0;
        for (int r = 0; r < 2; r++)
            for (int n = 0; n < 8192; n++)
                for (int c = 0; c < 4; c++) {
                    /* Repeats both steps of the construction, the index and then the shift: vector
                       51 of the second record has index 2 and so w = 2 + 64 = 66. */
                    int w = (((5 * n + 3) & 255) + 64 * r) & 255;
                    /* The cast brings the value into the signed range as the stored bytes do. For
                       w = 200 the four components are -56, 56, 100 and 63. */
                    int8_t want = (int8_t)(c == 0 ? w : c == 1 ? -w : c == 2 ? w / 2 : 7 - w);
                    /* Layout 0 keeps a vector's components side by side, layout 1 sets them 8192
                       samples apart. Component 2 of vector 10 in the first record is at 4 * 10 + 2
                       = 42 in the one and at 10 + 2 * 8192 = 16394 in the other. */
                    size_t at = (size_t)r * OMBRISK_CHUNK + (layout ? (size_t)n + 8192 * c : 4 * (size_t)n + c);
                    /* `wrong` is raised only on a mismatch, so the first one in each layout is
                       reported and the thousands that may follow are not. */
                    if (got[at] != want && wrong++ == 0)
                        fail("layout %d, record %d, vector %d, component %d: %d, not %d", layout, r, n, c, got[at], want);
                }
    }
    return 0;
}

/* ---------------------------------------------------------------- statuses */

static int stop_at;   /* the progress callback stops when chunks_done reaches it */
/* What the callback saw, reset before each watched run. `last_done` must start at 0, since the
   first call is expected to report 1. */
static int calls;
static uint64_t last_done, last_total;
static int user_seen;

/* Checks that the chunks are reported one by one, without a gap or a repeat. `user_seen` holds the
   result of the latest call alone. A nonzero return asks the library to stop; with `stop_at` at 0
   it is never given. */
static int progress(void *user, uint64_t done, uint64_t total) {
    calls++;
    user_seen = user == &stop_at;
    if (done != last_done + 1) fail("progress went from %llu to %llu", (unsigned long long)last_done, (unsigned long long)done);
    last_done = done;
    last_total = total;
    return stop_at != 0 && (int)done >= stop_at;
}

/* The byte that fills output buffers before a call, so that `untouched` can tell whether anything
   was written there. A written byte that happens to equal it goes unnoticed, a whole record
   hardly. */
#define POISON 0xA5

static int untouched(const void *buffer, size_t size) {
    const uint8_t *b = buffer;
    for (size_t i = 0; i < size; i++)
        if (b[i] != POISON) return 0;
    return 1;
}

static int section_statuses(void) {
    CHECK(ombrisk_version() == 10000u * OMBRISK_VERSION_MAJOR + 100u * OMBRISK_VERSION_MINOR + OMBRISK_VERSION_PATCH,
          "ombrisk_version %u is not the header's", ombrisk_version());
    CHECK(ombrisk_version() == 10200u, "version %u, not 1.2.0", ombrisk_version());
    CHECK(ombrisk_packed_size(0) == 0 && ombrisk_packed_size(1) == OMBRISK_RECORD &&
              ombrisk_packed_size(OMBRISK_CHUNK) == OMBRISK_RECORD && ombrisk_packed_size(OMBRISK_CHUNK + 1) == 2 * OMBRISK_RECORD &&
              ombrisk_packed_size(SAMPLES) == 4 * OMBRISK_RECORD,
          "ombrisk_packed_size");
    if (sizeof(size_t) == 8)
        CHECK(ombrisk_packed_size(UINT64_MAX) == (size_t)(UINT64_MAX / OMBRISK_CHUNK + 1) * OMBRISK_RECORD,
              "ombrisk_packed_size of the largest count");
    /* The room a decoding needs: whole chunks for whole records, 0 for a size
     * that is not whole records, SIZE_MAX past what a size_t counts. */
    const struct {
        size_t bytes, samples;
    } decoded_sizes[] = {
        {0, 0},
        {1, 0},
        {OMBRISK_RECORD - 1, 0},
        {OMBRISK_RECORD, OMBRISK_CHUNK},
        {OMBRISK_RECORD + 1, 0},
        {3 * OMBRISK_RECORD, 3 * OMBRISK_CHUNK},
        {1024, 0}, /* a codebook alone */
        {SIZE_MAX / OMBRISK_CHUNK * OMBRISK_RECORD, SIZE_MAX / OMBRISK_CHUNK * OMBRISK_CHUNK},
        {(SIZE_MAX / OMBRISK_CHUNK + 1) * OMBRISK_RECORD, SIZE_MAX},
        {SIZE_MAX / OMBRISK_RECORD * OMBRISK_RECORD, SIZE_MAX},
    };
    for (size_t i = 0; i < sizeof decoded_sizes / sizeof decoded_sizes[0]; i++)
        CHECK(ombrisk_decoded_size(decoded_sizes[i].bytes) == decoded_sizes[i].samples, "ombrisk_decoded_size(%zu) is %zu, not %zu",
              decoded_sizes[i].bytes, ombrisk_decoded_size(decoded_sizes[i].bytes), decoded_sizes[i].samples);

    /* Every status has its own text, and so does a value outside the enum. */
    const char *texts[6];
    for (int s = 0; s < 6; s++) {
        texts[s] = ombrisk_status_text((ombrisk_status)(s < 5 ? s : 99));
        CHECK(texts[s] != NULL && texts[s][0] != '\0', "status %d has no text", s);
        for (int t = 0; t < s && texts[s] != NULL; t++)
            CHECK(texts[t] == NULL || strcmp(texts[s], texts[t]) != 0, "statuses %d and %d share a text", t, s);
    }

    ombrisk_options defaults;
    memset(&defaults, POISON, sizeof defaults);
    ombrisk_options_init(&defaults);
    CHECK(defaults.size == sizeof defaults && defaults.layout == OMBRISK_STRAIGHT && defaults.filter == 0 &&
              defaults.effort == 2 && defaults.progress == NULL && defaults.user == NULL,
          "ombrisk_options_init's defaults");
    ombrisk_options_init(NULL);

    size_t count = 2 * OMBRISK_CHUNK + 5;
    size_t need = ombrisk_packed_size(count);
    int8_t *samples = xmalloc(count);
    make_sample(samples, count, 3);
    uint8_t *packed = xmalloc(need + 1);
    int8_t *decoded = xmalloc(3 * OMBRISK_CHUNK);
    uint8_t *reference = xmalloc(need);
    size_t written;
    CHECK(ombrisk_encode(&defaults, samples, count, reference, need, &written) == OMBRISK_OK && written == need,
          "the reference encoding");

    /* Options that are refused, everywhere options are taken. */
    static const struct {
        const char *what;
        long size_change; /* added to sizeof(ombrisk_options) */
        int layout, filter, effort;
    } bad[] = {
        {"effort 4", 0, 0, 0, 4},
        {"effort -1", 0, 0, 0, -1},
        {"layout 2", 0, 2, 0, 2},
        {"layout -1", 0, -1, 0, 2},
        {"filter 2", 0, 0, 2, 2},
        {"filter -1", 0, 0, -1, 2},
        {"size one short of the first version's", (long)(offsetof(ombrisk_options, user) + sizeof(void *)) - (long)sizeof(ombrisk_options) - 1, 0, 0, 2},
        {"size of the first field alone", -(long)sizeof(ombrisk_options) + (long)sizeof(size_t), 0, 0, 2},
        {"size 0", -(long)sizeof(ombrisk_options), 0, 0, 2},
        {"size one above", 1, 0, 0, 2},
        {"size far above", 4096, 0, 0, 2},
    };
    for (size_t i = 0; i < sizeof bad / sizeof bad[0]; i++) {
        ombrisk_options room[1 + 4096 / sizeof(ombrisk_options) + 1]; /* readable past a size above */
        memset(room, 0, sizeof room);
        ombrisk_options *big = room;
        ombrisk_options_init(big);
        big->size = (size_t)((long)sizeof(ombrisk_options) + bad[i].size_change);
        big->layout = (ombrisk_layout)bad[i].layout;
        big->filter = bad[i].filter;
        big->effort = bad[i].effort;
        ombrisk_encoder *e = (ombrisk_encoder *)&written;
        CHECK(ombrisk_encoder_new(big, &e) == OMBRISK_ERROR_ARGUMENT && e == NULL, "ombrisk_encoder_new with %s", bad[i].what);
        memset(packed, POISON, need);
        written = 7;
        CHECK(ombrisk_encode(big, samples, count, packed, need, &written) == OMBRISK_ERROR_ARGUMENT && written == 0 &&
                  untouched(packed, need),
              "ombrisk_encode with %s", bad[i].what);
    }

    /* The valid range's ends are taken. */
    for (int effort = 0; effort <= 3; effort++) {
        ombrisk_options o = options_of(OMBRISK_INTERLEAVED, 1, effort);
        ombrisk_encoder *e = NULL;
        CHECK(ombrisk_encoder_new(&o, &e) == OMBRISK_OK && e != NULL, "ombrisk_encoder_new at effort %d", effort);
        ombrisk_encoder_free(e);
    }

    /* Refusals of ombrisk_encode, each with nothing written. */
    static const struct {
        const char *what;
        int null_options, null_samples, null_packed, null_written;
        long count_change, capacity_change; /* added to count and to its packed size */
        ombrisk_status want;
    } encode_cases[] = {
        {"null options", 1, 0, 0, 0, 0, 0, OMBRISK_ERROR_ARGUMENT},
        {"null samples", 0, 1, 0, 0, 0, 0, OMBRISK_ERROR_ARGUMENT},
        {"null packed", 0, 0, 1, 0, 0, 0, OMBRISK_ERROR_ARGUMENT},
        {"null written", 0, 0, 0, 1, 0, 0, OMBRISK_ERROR_ARGUMENT},
        {"capacity one byte short", 0, 0, 0, 0, 0, -1, OMBRISK_ERROR_SIZE},
        {"capacity a record short", 0, 0, 0, 0, 0, -OMBRISK_RECORD, OMBRISK_ERROR_SIZE},
    };
    for (size_t i = 0; i < sizeof encode_cases / sizeof encode_cases[0]; i++) {
        size_t n = (size_t)((long)count + encode_cases[i].count_change);
        size_t capacity = (size_t)((long)ombrisk_packed_size(n) + encode_cases[i].capacity_change);
        memset(packed, POISON, need + 1);
        written = 7;
        ombrisk_status s = ombrisk_encode(encode_cases[i].null_options ? NULL : &defaults,
                                          encode_cases[i].null_samples ? NULL : samples, n,
                                          encode_cases[i].null_packed ? NULL : packed, capacity,
                                          encode_cases[i].null_written ? NULL : &written);
        CHECK(s == encode_cases[i].want, "ombrisk_encode with %s: %s", encode_cases[i].what, ombrisk_status_text(s));
        CHECK(encode_cases[i].null_written || written == 0, "ombrisk_encode with %s: %zu written", encode_cases[i].what, written);
        CHECK(untouched(packed, need + 1), "ombrisk_encode with %s wrote into the buffer", encode_cases[i].what);
    }
    /* A capacity with a byte to spare is fine; an empty sample packs to nothing,
     * null pointers and all. */
    memset(packed, POISON, need + 1);
    CHECK(ombrisk_encode(&defaults, samples, count, packed, need + 1, &written) == OMBRISK_OK && written == need &&
              memcmp(packed, reference, need) == 0 && packed[need] == POISON,
          "ombrisk_encode with a byte to spare");
    written = 7;
    CHECK(ombrisk_encode(&defaults, samples, 0, packed, 0, &written) == OMBRISK_OK && written == 0, "an empty sample");
    written = 7;
    CHECK(ombrisk_encode(&defaults, NULL, 0, NULL, 0, &written) == OMBRISK_OK && written == 0, "an empty sample, no buffers");

    /* The progress callback: every chunk in order, the user pointer passed,
     * and a stop after the first chunk leaves that chunk's record alone. */
    ombrisk_options watched = defaults;
    watched.progress = progress;
    watched.user = &stop_at;
    static const struct {
        int stop_at;
        ombrisk_status want;
        int records, calls;
    } progress_cases[] = {
        {0, OMBRISK_OK, 3, 3},
        {1, OMBRISK_ERROR_ABORTED, 1, 1},
        {2, OMBRISK_ERROR_ABORTED, 2, 2},
        {3, OMBRISK_ERROR_ABORTED, 3, 3},
    };
    for (size_t i = 0; i < sizeof progress_cases / sizeof progress_cases[0]; i++) {
        stop_at = progress_cases[i].stop_at;
        calls = 0;
        last_done = 0;
        last_total = 0;
        user_seen = 0;
        memset(packed, POISON, need + 1);
        ombrisk_status s = ombrisk_encode(&watched, samples, count, packed, need, &written);
        size_t done = (size_t)progress_cases[i].records * OMBRISK_RECORD;
        CHECK(s == progress_cases[i].want && written == done, "progress stopping at %d: %s, %zu written", stop_at,
              ombrisk_status_text(s), written);
        CHECK(calls == progress_cases[i].calls && last_total == 3 && user_seen, "progress stopping at %d: %d calls, total %llu",
              stop_at, calls, (unsigned long long)last_total);
        CHECK(memcmp(packed, reference, done) == 0 && untouched(packed + done, need + 1 - done),
              "progress stopping at %d: the records written", stop_at);
    }

    /* ombrisk_encode_chunk: the counts at and past its ends, null pointers. */
    ombrisk_encoder *e = NULL;
    CHECK(ombrisk_encoder_new(NULL, &e) == OMBRISK_ERROR_ARGUMENT && e == NULL, "ombrisk_encoder_new with null options");
    CHECK(ombrisk_encoder_new(&defaults, NULL) == OMBRISK_ERROR_ARGUMENT, "ombrisk_encoder_new with a null result");
    CHECK(ombrisk_encoder_new(&defaults, &e) == OMBRISK_OK && e != NULL, "ombrisk_encoder_new");
    int8_t *big = xmalloc(OMBRISK_CHUNK + 1);
    make_sample(big, OMBRISK_CHUNK + 1, 5);
    static const struct {
        const char *what;
        int null_encoder, null_samples, null_record;
        size_t count;
        ombrisk_status want;
    } chunk_cases[] = {
        {"0 samples", 0, 0, 0, 0, OMBRISK_ERROR_ARGUMENT},
        {"32769 samples", 0, 0, 0, OMBRISK_CHUNK + 1, OMBRISK_ERROR_ARGUMENT},
        {"a huge count", 0, 0, 0, (size_t)-1, OMBRISK_ERROR_ARGUMENT},
        {"null encoder", 1, 0, 0, 100, OMBRISK_ERROR_ARGUMENT},
        {"null samples", 0, 1, 0, 100, OMBRISK_ERROR_ARGUMENT},
        {"null record", 0, 0, 1, 100, OMBRISK_ERROR_ARGUMENT},
    };
    for (size_t i = 0; i < sizeof chunk_cases / sizeof chunk_cases[0]; i++) {
        memset(packed, POISON, OMBRISK_RECORD);
        ombrisk_status s = ombrisk_encode_chunk(chunk_cases[i].null_encoder ? NULL : e, chunk_cases[i].null_samples ? NULL : big,
                                                chunk_cases[i].count, chunk_cases[i].null_record ? NULL : packed);
        CHECK(s == chunk_cases[i].want && untouched(packed, OMBRISK_RECORD), "ombrisk_encode_chunk with %s: %s",
              chunk_cases[i].what, ombrisk_status_text(s));
    }
    /* A refused call leaves the encoder as it was: its next records are those
     * of a fresh encoder. */
    for (size_t r = 0; r < 3; r++) {
        size_t n = r < 2 ? OMBRISK_CHUNK : 5;
        CHECK(ombrisk_encode_chunk(e, samples + r * OMBRISK_CHUNK, n, packed) == OMBRISK_OK &&
                  memcmp(packed, reference + r * OMBRISK_RECORD, OMBRISK_RECORD) == 0,
              "record %zu after the refusals", r);
    }
    ombrisk_encoder_free(e);
    ombrisk_encoder_free(NULL);
    CHECK(ombrisk_encoder_decoded(NULL) == NULL, "ombrisk_encoder_decoded(NULL) is not NULL");
    /* One sample, the shortest chunk, fills a whole record. */
    CHECK(ombrisk_encoder_new(&defaults, &e) == OMBRISK_OK, "ombrisk_encoder_new");
    memset(packed, POISON, OMBRISK_RECORD + 1);
    CHECK(ombrisk_encode_chunk(e, big, 1, packed) == OMBRISK_OK && packed[OMBRISK_RECORD] == POISON, "a chunk of one sample");
    ombrisk_encoder_free(e);

    /* Refusals of ombrisk_decode, each with nothing written. */
    static const struct {
        const char *what;
        int layout, null_packed, null_samples, null_written;
        long size_change, capacity_change; /* added to 2 records and to their samples */
        ombrisk_status want;
    } decode_cases[] = {
        {"layout 2", 2, 0, 0, 0, 0, 0, OMBRISK_ERROR_ARGUMENT},
        {"layout -1", -1, 0, 0, 0, 0, 0, OMBRISK_ERROR_ARGUMENT},
        {"null packed", 0, 1, 0, 0, 0, 0, OMBRISK_ERROR_ARGUMENT},
        {"null samples", 0, 0, 1, 0, 0, 0, OMBRISK_ERROR_ARGUMENT},
        {"null written", 0, 0, 0, 1, 0, 0, OMBRISK_ERROR_ARGUMENT},
        {"a byte short of whole records", 0, 0, 0, 0, -1, 0, OMBRISK_ERROR_SIZE},
        {"a byte past whole records", 1, 0, 0, 0, 1, 0, OMBRISK_ERROR_SIZE},
        {"capacity one byte short", 1, 0, 0, 0, 0, -1, OMBRISK_ERROR_SIZE},
    };
    for (size_t i = 0; i < sizeof decode_cases / sizeof decode_cases[0]; i++) {
        memset(decoded, POISON, 3 * OMBRISK_CHUNK);
        written = 7;
        ombrisk_status s = ombrisk_decode((ombrisk_layout)decode_cases[i].layout, decode_cases[i].null_packed ? NULL : reference,
                                          (size_t)(2 * OMBRISK_RECORD + decode_cases[i].size_change),
                                          decode_cases[i].null_samples ? NULL : decoded,
                                          (size_t)(2 * OMBRISK_CHUNK + decode_cases[i].capacity_change),
                                          decode_cases[i].null_written ? NULL : &written);
        CHECK(s == decode_cases[i].want, "ombrisk_decode with %s: %s", decode_cases[i].what, ombrisk_status_text(s));
        CHECK(decode_cases[i].null_written || written == 0, "ombrisk_decode with %s: %zu written", decode_cases[i].what, written);
        CHECK(untouched(decoded, 3 * OMBRISK_CHUNK), "ombrisk_decode with %s wrote samples", decode_cases[i].what);
    }
    /* The room ombrisk_decoded_size gives is enough, one sample fewer is not,
     * and the decoding fills it all: a short sample's record too. */
    for (size_t records = 1; records <= 2; records++) {
        const size_t room = ombrisk_decoded_size(records * OMBRISK_RECORD);
        memset(decoded, POISON, 3 * OMBRISK_CHUNK);
        CHECK(ombrisk_decode(OMBRISK_INTERLEAVED, reference, records * OMBRISK_RECORD, decoded, room - 1, &written) ==
                  OMBRISK_ERROR_SIZE,
              "decoding %zu records into one sample short of ombrisk_decoded_size", records);
        CHECK(ombrisk_decode(OMBRISK_INTERLEAVED, reference, records * OMBRISK_RECORD, decoded, room, &written) == OMBRISK_OK &&
                  written == room && untouched(decoded + room, 3 * OMBRISK_CHUNK - room),
              "decoding %zu records into ombrisk_decoded_size's room", records);
    }
    written = 7;
    CHECK(ombrisk_decode(OMBRISK_STRAIGHT, NULL, 0, NULL, 0, &written) == OMBRISK_OK && written == 0, "decoding nothing");
    memset(decoded, POISON, 3 * OMBRISK_CHUNK);
    CHECK(ombrisk_decode(OMBRISK_STRAIGHT, reference, 2 * OMBRISK_RECORD, decoded, 3 * OMBRISK_CHUNK, &written) == OMBRISK_OK &&
              written == 2 * OMBRISK_CHUNK && untouched(decoded + 2 * OMBRISK_CHUNK, OMBRISK_CHUNK),
          "decoding two records into room for three");

    free(big);
    free(reference);
    free(decoded);
    free(packed);
    free(samples);
    return 0;
}

/* ---------------------------------------------------------------- threads */

#define THREADS 8
#define THREAD_SAMPLES ((size_t)2 * OMBRISK_CHUNK + 999)

/* One encoding to do and its outcome. The job's thread writes `packed` and `ok`, and the main
   thread reads them after joining it; encode_job allocates `packed`, section_threads frees it. */
struct job {
    unsigned variant;
    ombrisk_options options;
    int by_chunks;
    uint8_t *packed; /* the result */
    int ok;
};

/* Has the signature of a thread's function but is also called directly for the serial run, so both
   go through the same code. The samples are made and freed inside, so the jobs share no buffer of
   the test's. */
static void *encode_job(void *arg) {
    struct job *j = arg;
    int8_t *samples = xmalloc(THREAD_SAMPLES);
    make_sample(samples, THREAD_SAMPLES, j->variant);
    size_t need = ombrisk_packed_size(THREAD_SAMPLES), written = 0;
    if (j->by_chunks) {
        j->packed = encode_by_chunks(&j->options, samples, THREAD_SAMPLES);
        j->ok = j->packed != NULL;
    } else {
        j->packed = xmalloc(need);
        j->ok = ombrisk_encode(&j->options, samples, THREAD_SAMPLES, j->packed, need, &written) == OMBRISK_OK && written == need;
    }
    free(samples);
    return NULL;
}

/* Both the serial and the threaded jobs are set here, so job t is the same work in each and their
   bytes can be compared. */
static void set_jobs(struct job *jobs) {
    for (unsigned t = 0; t < THREADS; t++) {
        jobs[t].variant = t + 1;
        /* every training and both layouts, the filter on half of them */
        jobs[t].options = options_of((ombrisk_layout)(t & 1), (t >> 1) & 1, (int)(t % 4));
        /* Jobs 4 to 7 repeat the options of 0 to 3 with other sounds, chunk by chunk instead of
           whole. Job 5, for one, is interleaved, without the filter, at effort 1, like job 1. */
        jobs[t].by_chunks = t >= THREADS / 2;
        jobs[t].packed = NULL;
        jobs[t].ok = 0;
    }
}

static int section_threads(void) {
    struct job serial[THREADS];
    set_jobs(serial);
    for (int t = 0; t < THREADS; t++) {
        encode_job(&serial[t]);
        CHECK(serial[t].ok, "serial job %d failed", t);
    }
    size_t need = ombrisk_packed_size(THREAD_SAMPLES);
    for (int round = 0; round < 2; round++) {
        struct job jobs[THREADS];
        pthread_t threads[THREADS];
        set_jobs(jobs);
        for (int t = 0; t < THREADS; t++)
            if (pthread_create(&threads[t], NULL, encode_job, &jobs[t]) != 0) {
                fprintf(stderr, "cannot start a thread\n");
                return 1;
            }
        for (int t = 0; t < THREADS; t++) pthread_join(threads[t], NULL);
        for (int t = 0; t < THREADS; t++) {
            CHECK(jobs[t].ok && serial[t].packed != NULL && memcmp(jobs[t].packed, serial[t].packed, need) == 0,
                  "round %d, thread %d: not the serial bytes", round, t);
            free(jobs[t].packed);
        }
    }
    for (int t = 0; t < THREADS; t++) free(serial[t].packed);
    return 0;
}

/* ---------------------------------------------------------------- spread */

/* 11 chunks and a short twelfth: more chunks than most thread counts, and
 * not a multiple of any of them. */
#define SPREAD_SAMPLES ((size_t)11 * OMBRISK_CHUNK + 4321)

struct calls {
    pthread_t caller;
    uint64_t next; /* the chunks done the next call should give */
    uint64_t stop_at; /* 0: never */
    int wrong;
};

static int count_calls(void *user, uint64_t done, uint64_t total) {
    struct calls *c = user;
    if (!pthread_equal(pthread_self(), c->caller) || done != c->next || total != ombrisk_packed_size(SPREAD_SAMPLES) / OMBRISK_RECORD)
        c->wrong++;
    c->next++;
    return c->stop_at != 0 && done == c->stop_at;
}

/* The sample packed by one encoder per chunk, last chunk first, each told
 * where its chunk lies. */
static uint8_t *encode_backwards(const ombrisk_options *o, const int8_t *samples, size_t count) {
    size_t need = ombrisk_packed_size(count);
    uint8_t *packed = xmalloc(need);
    for (size_t r = need / OMBRISK_RECORD; r-- > 0;) {
        ombrisk_encoder *e = NULL;
        size_t at = r * OMBRISK_CHUNK, n = count - at < OMBRISK_CHUNK ? count - at : OMBRISK_CHUNK;
        int ok = ombrisk_encoder_new(o, &e) == OMBRISK_OK &&
                 ombrisk_encoder_seek(e, r, r == 0 ? 0 : samples[at - 1]) == OMBRISK_OK &&
                 ombrisk_encoder_decoded(e) == NULL &&
                 ombrisk_encode_chunk(e, samples + at, n, packed + r * OMBRISK_RECORD) == OMBRISK_OK;
        CHECK(ok, "chunk %zu: not packed after a seek", r);
        ombrisk_encoder_free(e);
    }
    return packed;
}

static int section_spread(void) {
    int8_t *samples = xmalloc(SPREAD_SAMPLES);
    make_sample(samples, SPREAD_SAMPLES, 3);
    size_t need = ombrisk_packed_size(SPREAD_SAMPLES), written;
    uint8_t *got = xmalloc(need);
    static const int counts[] = {0, 2, 3, 8, 64};
    /* Every training (effort 0 stays on one thread), both layouts, the filter on and off. */
    for (int effort = 0; effort <= 3; effort++)
        for (int layout = 0; layout <= 1; layout++)
            for (int filter = 0; filter <= 1; filter++) {
                if (effort == 3 && filter != layout) continue; /* the slowest training: two of its four sets */
                ombrisk_options o = options_of((ombrisk_layout)layout, filter, effort);
                uint8_t *one = encode_by_chunks(&o, samples, SPREAD_SAMPLES);
                if (one == NULL) continue;
                for (size_t i = 0; i < sizeof counts / sizeof counts[0]; i++) {
                    o.threads = counts[i];
                    memset(got, POISON, need);
                    ombrisk_status s = ombrisk_encode(&o, samples, SPREAD_SAMPLES, got, need, &written);
                    CHECK(s == OMBRISK_OK && written == need && memcmp(got, one, need) == 0,
                          "effort %d, layout %d, filter %d, %d threads: not the bytes of one thread", effort, layout, filter,
                          counts[i]);
                }
                o.threads = 1;
                if (effort > 0) {
                    uint8_t *back = encode_backwards(&o, samples, SPREAD_SAMPLES);
                    CHECK(memcmp(back, one, need) == 0, "effort %d, layout %d, filter %d: chunks packed backwards after a seek differ",
                          effort, layout, filter);
                    free(back);
                }
                free(one);
            }

    /* The progress callback on many threads: on the calling thread, each chunk
     * once, in order; a stop keeps the records before it. */
    ombrisk_options o = options_of(OMBRISK_STRAIGHT, 1, 1);
    uint8_t *one = encode_by_chunks(&o, samples, SPREAD_SAMPLES);
    struct calls calls = {pthread_self(), 1, 0, 0};
    o.progress = count_calls;
    o.user = &calls;
    o.threads = 4;
    CHECK(ombrisk_encode(&o, samples, SPREAD_SAMPLES, got, need, &written) == OMBRISK_OK && written == need &&
              calls.wrong == 0 && calls.next == need / OMBRISK_RECORD + 1,
          "progress on 4 threads: %d wrong calls, %llu calls", calls.wrong, (unsigned long long)(calls.next - 1));
    struct calls stop = {pthread_self(), 1, 3, 0};
    o.user = &stop;
    CHECK(ombrisk_encode(&o, samples, SPREAD_SAMPLES, got, need, &written) == OMBRISK_ERROR_ABORTED &&
              written == 3 * OMBRISK_RECORD && stop.wrong == 0 && stop.next == 4 && memcmp(got, one, written) == 0,
          "stopped at chunk 3 of many threads: %zu bytes written, %llu calls", written, (unsigned long long)(stop.next - 1));

    /* The 1.0 options, whose struct ends at user: the threads field beyond
     * its size is not read, and the packing is one chunk after the other, so
     * a stop after the first leaves the rest untouched. */
    struct calls first = {pthread_self(), 1, 1, 0};
    o.user = &first;
    o.threads = 8;
    o.size = offsetof(ombrisk_options, user) + sizeof(void *);
    memset(got, POISON, need);
    CHECK(ombrisk_encode(&o, samples, SPREAD_SAMPLES, got, need, &written) == OMBRISK_ERROR_ABORTED &&
              written == OMBRISK_RECORD && memcmp(got, one, OMBRISK_RECORD) == 0 &&
              untouched(got + OMBRISK_RECORD, need - OMBRISK_RECORD),
          "the 1.0 options' size with threads 8 beyond it: not one chunk at a time");

    /* Refusals. */
    o = options_of(OMBRISK_STRAIGHT, 0, 2);
    o.threads = -1;
    written = 7;
    CHECK(ombrisk_encode(&o, samples, SPREAD_SAMPLES, got, need, &written) == OMBRISK_ERROR_ARGUMENT && written == 0,
          "threads -1 accepted");
    ombrisk_encoder *e = NULL;
    CHECK(ombrisk_encoder_new(&o, &e) == OMBRISK_ERROR_ARGUMENT && e == NULL, "an encoder with threads -1 accepted");
    o.threads = 1;
    CHECK(ombrisk_encoder_seek(NULL, 0, 0) == OMBRISK_ERROR_ARGUMENT, "seek on NULL");
    o.effort = 0;
    e = NULL;
    if (ombrisk_encoder_new(&o, &e) == OMBRISK_OK) {
        CHECK(ombrisk_encoder_seek(e, 1, 5) == OMBRISK_ERROR_ARGUMENT, "seek on the classic training accepted");
        ombrisk_encoder_free(e);
    }
    free(one);
    free(got);
    free(samples);
    return 0;
}

/* ---------------------------------------------------------------- memory */

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !defined(_WIN32)
enum { CHILD_OK = 0, CHILD_MEMORY = 3, CHILD_WRONG = 4 };

/* The process's address space in bytes. */
static size_t address_space(void) {
    /* The first number in statm is the total size of the address space in pages, the quantity that
       RLIMIT_AS bounds. */
    FILE *f = fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (f != NULL) {
        if (fscanf(f, "%lu", &pages) != 1) pages = 0;
        fclose(f);
    }
    return (size_t)pages * (size_t)sysconf(_SC_PAGESIZE);
}

/* In a child limited to `extra` bytes above what it has: every call that
 * allocates, each either working or saying MEMORY with nothing written. The
 * buffers are taken before the limit. */
static int memory_child(size_t extra, int effort) {
    size_t count = OMBRISK_CHUNK + 77, need = ombrisk_packed_size(count), written = 7;
    int8_t *samples = xmalloc(count);
    uint8_t *packed = xmalloc(need);
    make_sample(samples, count, 9);
    memset(packed, POISON, need);
    ombrisk_options o = options_of(OMBRISK_STRAIGHT, 1, effort);
    o.threads = 2; /* a thread's stack may be refused too: its chunks go to the other */
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = address_space() + extra;
    if (setrlimit(RLIMIT_AS, &limit) != 0) return CHILD_WRONG;

    int result = CHILD_OK;
    ombrisk_status s = ombrisk_encode(&o, samples, count, packed, need, &written);
    if (s == OMBRISK_ERROR_MEMORY) {
        if (written != 0 || !untouched(packed, need)) return CHILD_WRONG;
        result = CHILD_MEMORY;
    } else if (s != OMBRISK_OK || written != need) {
        return CHILD_WRONG;
    }
    ombrisk_encoder *e = (ombrisk_encoder *)&written;
    s = ombrisk_encoder_new(&o, &e);
    if (s == OMBRISK_ERROR_MEMORY) return e == NULL ? CHILD_MEMORY : CHILD_WRONG;
    if (s != OMBRISK_OK || ombrisk_encode_chunk(e, samples, OMBRISK_CHUNK, packed) != OMBRISK_OK) return CHILD_WRONG;
    ombrisk_encoder_free(e);
    return result;
}
#endif

static int section_memory(void) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    fprintf(stderr, "skipped: a sanitizer's shadow memory does not fit under an address-space limit\n");
    return 77;
#elif defined(_WIN32)
    fprintf(stderr, "skipped: Windows has no address-space limit (RLIMIT_AS) to run the encoder under\n");
    return 77;
#else
    /* From nothing to 256 MiB above the current size, finer at the low end. The steps have to
       reach from too little to enough; the check at the end of the section fails if they do not. */
    static const size_t steps[] = {0, 4096, 16384, 65536, 131072, 262144, 524288, 786432, 1 << 20, 3 << 19, 2 << 20,
                                   3 << 20, 4 << 20, 6 << 20, 8 << 20, 12 << 20, 16 << 20, 32 << 20, 64 << 20, 256 << 20};
    int memory = 0, ok = 0;
    /* Steps by two, so efforts 0 and 2 are tried: 20 sizes each, 40 children in all. */
    for (int effort = 0; effort <= 3; effort += 2)
        for (size_t i = 0; i < sizeof steps / sizeof steps[0]; i++) {
            pid_t pid = fork();
            if (pid < 0) return 1;
            /* The child leaves here with its result as exit status and must not return into the
               loop, where it would fork children of its own. */
            if (pid == 0) _exit(memory_child(steps[i], effort));
            int status;
            waitpid(pid, &status, 0);
            /* Asked first, because the exit status means nothing for a child that was killed. */
            if (WIFSIGNALED(status)) {
                fail("effort %d, %zu bytes to spare: killed by signal %d", effort, steps[i], WTERMSIG(status));
            } else if (WEXITSTATUS(status) == CHILD_MEMORY) {
                memory++;
            } else if (WEXITSTATUS(status) == CHILD_OK) {
                ok++;
            } else {
                /* Status 4 is a broken rule in memory_child; status 1 comes from xmalloc, when the
                   child could not get its own buffers. Neither counts as a run. */
                fail("effort %d, %zu bytes to spare: exit status %d", effort, steps[i], WEXITSTATUS(status));
            }
        }
    fprintf(stderr, "%d runs out of memory, %d done\n", memory, ok);
    /* Both outcomes were seen, or the limits tested nothing. */
    CHECK(memory > 0 && ok > 0, "%d runs out of memory and %d done: the steps missed the library's needs", memory, ok);
    return 0;
#endif
}

/* ---------------------------------------------------------------- convert */

/* One conversion and its expected samples and clipped count. */
static void check_convert(const char *what, ombrisk_format format, const void *input, size_t frames, size_t channels,
                          const int8_t *expected, uint64_t expected_clipped) {
    int8_t out[8];
    uint64_t clipped = 99;
    memset(out, POISON, sizeof out);
    const ombrisk_status s = ombrisk_convert(format, input, frames, channels, out, frames, &clipped);
    CHECK(s == OMBRISK_OK, "%s: status %d", what, (int)s);
    for (size_t i = 0; i < frames && s == OMBRISK_OK; i++)
        CHECK(out[i] == expected[i], "%s: sample %zu is %d, not %d", what, i, out[i], expected[i]);
    CHECK(untouched(out + frames, sizeof out - frames), "%s: wrote past its frames", what);
    CHECK(clipped == expected_clipped, "%s: %llu clipped, not %llu", what, (unsigned long long)clipped,
          (unsigned long long)expected_clipped);
}

static int section_convert(void) {
    /* 16 bits: s / 256 rounded, halves upward; 32767 is 127.996, which rounds to
     * 128 and clips, and -32768 is -128 exactly. */
    const int16_t mono16[] = {0, 127, 128, -128, -129, 32639, 32640, -32768};
    const int8_t mono16_out[] = {0, 0, 1, 0, -1, 127, 127, -128};
    check_convert("int16 mono", OMBRISK_FORMAT_INT16, mono16, 8, 1, mono16_out, 1);
    /* Two channels: the average, 256 and 0 being half a step. */
    const int16_t stereo16[] = {256, 0, 255, 0, -256, 0, -257, 0, 32767, 32767, -32768, 32767};
    const int8_t stereo16_out[] = {1, 0, 0, -1, 127, 0};
    check_convert("int16 stereo", OMBRISK_FORMAT_INT16, stereo16, 6, 2, stereo16_out, 1);
    /* 32 bits: 2^23 is half a step. */
    const int32_t mono32[] = {1 << 23, (1 << 23) - 1, -(1 << 23), -(1 << 23) - 1, INT32_MAX, INT32_MIN};
    const int8_t mono32_out[] = {1, 0, 0, -1, 127, -128};
    check_convert("int32 mono", OMBRISK_FORMAT_INT32, mono32, 6, 1, mono32_out, 1);
    /* 8 bits, two channels: 1 and 0 average to half a step, upward. */
    const int8_t stereo8[] = {1, 0, -1, 0, 127, 127, -128, -128, -128, 127};
    const int8_t stereo8_out[] = {1, 0, 127, -128, 0};
    check_convert("int8 stereo", OMBRISK_FORMAT_INT8, stereo8, 5, 2, stereo8_out, 0);
    /* Floating point as it is: 1.0 is past 127, -1.0 is -128, a NaN silence. */
    const float mono_f[] = {0.5f / 128, 0.49f / 128, 1.0f, -1.0f, 2.5f, NAN, -INFINITY};
    const int8_t mono_f_out[] = {1, 0, 127, -128, 127, 0, -128};
    check_convert("float32 mono", OMBRISK_FORMAT_FLOAT32, mono_f, 7, 1, mono_f_out, 3);
    /* Three channels: huge opposites cancel and leave the half (128 * 0.5 / 3
     * = 21.33); an infinity of each sign is silence; a NaN is left out of the sum. */
    const double three[] = {1e300, -1e300, 0.5, INFINITY, -INFINITY, 0.25, NAN, 0.75, 0};
    const int8_t three_out[] = {21, 0, 32};
    check_convert("float64 three channels", OMBRISK_FORMAT_FLOAT64, three, 3, 3, three_out, 0);

    /* Refusals: nothing written, clipped 0. */
    int8_t out[4];
    uint64_t clipped = 99;
    memset(out, POISON, sizeof out);
    CHECK(ombrisk_convert(OMBRISK_FORMAT_INT16, mono16, 4, 0, out, 4, &clipped) == OMBRISK_ERROR_ARGUMENT &&
              clipped == 0 && untouched(out, sizeof out),
          "no channels");
    CHECK(ombrisk_convert((ombrisk_format)5, mono16, 4, 1, out, 4, NULL) == OMBRISK_ERROR_ARGUMENT && untouched(out, sizeof out),
          "a format outside the enum");
    CHECK(ombrisk_convert(OMBRISK_FORMAT_INT16, NULL, 4, 1, out, 4, NULL) == OMBRISK_ERROR_ARGUMENT, "no input");
    CHECK(ombrisk_convert(OMBRISK_FORMAT_INT16, mono16, 4, 1, NULL, 4, NULL) == OMBRISK_ERROR_ARGUMENT, "no output");
    CHECK(ombrisk_convert(OMBRISK_FORMAT_INT16, mono16, SIZE_MAX / 2, 2, out, SIZE_MAX, NULL) == OMBRISK_ERROR_ARGUMENT,
          "more samples than memory holds");
    clipped = 99;
    CHECK(ombrisk_convert(OMBRISK_FORMAT_INT16, mono16, 4, 1, out, 3, &clipped) == OMBRISK_ERROR_SIZE && clipped == 0 &&
              untouched(out, sizeof out),
          "too small an output");
    CHECK(ombrisk_convert(OMBRISK_FORMAT_FLOAT64, NULL, 0, 1, NULL, 0, &clipped) == OMBRISK_OK && clipped == 0, "no samples");
    return 0;
}

/* ---------------------------------------------------------------- main */

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: c_api_test bytes|format|statuses|threads|spread|memory|convert DIR [OMBRISK OMBRISK-PACK OMBRISK-UNPACK]\n");
        return 1;
    }
    dir = argv[2];
    if (mkdir(dir, 0777) != 0 && errno != EEXIST) {
        fprintf(stderr, "cannot make %s\n", dir);
        return 1;
    }
    char *tools[3] = {argc > 3 ? argv[3] : NULL, argc > 4 ? argv[4] : NULL, argc > 5 ? argv[5] : NULL};
    int status;
    if (strcmp(argv[1], "bytes") == 0) status = section_bytes(tools);
    else if (strcmp(argv[1], "format") == 0) status = section_format();
    else if (strcmp(argv[1], "statuses") == 0) status = section_statuses();
    else if (strcmp(argv[1], "threads") == 0) status = section_threads();
    else if (strcmp(argv[1], "spread") == 0) status = section_spread();
    else if (strcmp(argv[1], "memory") == 0) status = section_memory();
    else if (strcmp(argv[1], "convert") == 0) status = section_convert();
    else {
        fprintf(stderr, "unknown section %s\n", argv[1]);
        return 1;
    }
    if (status != 0) return status;
    return failures ? 1 : 0;
}
