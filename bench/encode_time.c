/* The time of ombrisk_encode on a whole raw sample, from C: the baseline the
 * Python module's encode is measured against (bench/python_bench.py).
 *
 *   encode_time SAMPLE.sam EFFORT RUNS [PACKED]
 *
 * Prints the fastest and the median of RUNS encodings, in seconds, on one
 * line; writes the records to PACKED when given, so that the caller can check
 * both did the same work. */
#define _POSIX_C_SOURCE 199309L
#include "ombrisk.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static int by_value(const void *a, const void *b) {
    const double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

int main(int argc, char **argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: encode_time SAMPLE.sam EFFORT RUNS [PACKED]\n");
        return 2;
    }
    FILE *in = fopen(argv[1], "rb");
    if (in == NULL || fseek(in, 0, SEEK_END) != 0) {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const long size = ftell(in);
    rewind(in);
    int8_t *samples = malloc(size > 0 ? (size_t)size : 1);
    if (samples == NULL || fread(samples, 1, (size_t)size, in) != (size_t)size) {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    fclose(in);
    const int runs = atoi(argv[3]);
    if (runs < 1) return 2;
    ombrisk_options options;
    ombrisk_options_init(&options);
    options.effort = atoi(argv[2]);
    const size_t capacity = ombrisk_packed_size((uint64_t)size);
    uint8_t *packed = malloc(capacity);
    double *times = malloc(sizeof(double) * (size_t)runs);
    if (packed == NULL || times == NULL) return 1;
    for (int r = 0; r < runs; r++) {
        size_t written;
        const double start = now();
        const ombrisk_status status = ombrisk_encode(&options, samples, (size_t)size, packed, capacity, &written);
        times[r] = now() - start;
        if (status != OMBRISK_OK) {
            fprintf(stderr, "%s\n", ombrisk_status_text(status));
            return 1;
        }
    }
    qsort(times, (size_t)runs, sizeof(double), by_value);
    printf("%.6f %.6f\n", times[0], times[runs / 2]);
    if (argc > 4) {
        FILE *out = fopen(argv[4], "wb");
        if (out == NULL || fwrite(packed, 1, capacity, out) != capacity || fclose(out) != 0) return 1;
    }
    free(times);
    free(packed);
    free(samples);
    return 0;
}
