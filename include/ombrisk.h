/* libombrisk: Ombrisk's encoder and decoder for any program to embed.
 *
 * Ombrisk packs signed 8-bit sound samples by vector quantization: every
 * chunk of 32768 samples becomes one record of 9216 bytes, a codebook of 256
 * codewords of four samples trained for that chunk and one index byte per four
 * samples. The library writes exactly the records the tools write: `ombrisk`
 * (the classic training), `ombrisk-pack` (the refined one), and decodes them
 * as `ombrisk-unpack` does.
 *
 * Two ways to use it:
 *   - one call on a whole buffer: ombrisk_encode and ombrisk_decode;
 *   - an encoder fed chunk by chunk (a stream, a file read piece by piece):
 *     ombrisk_encoder_new, then ombrisk_encode_chunk for every chunk in
 *     order, then ombrisk_encoder_free. The encoder carries what one sample
 *     carries from chunk to chunk (the classic training's generator, the
 *     filter's state, the chunk's number), so one encoder packs one sample.
 *
 * Packed data: no header, one record per chunk of the sample, in order. The
 * sample's length is not stored: a short last chunk is completed with zeros.
 *
 *   offset  size  content
 *   0       1024  codebook: 256 codewords of 4 signed bytes, codeword k at 4k
 *   1024    8192  indices: one unsigned byte per vector, vector n at 1024 + n
 *
 * A record decodes by taking codeword index[n] as vector n and undoing the
 * layout, which the record does not name (the tools name it by the file's
 * extension, ".vcs" straight, ".vce" interleaved):
 *   - straight: vector n is samples 4n to 4n + 3 of the chunk;
 *   - interleaved: vector n is samples n, n + 8192, n + 16384 and n + 24576.
 *
 * A player that only plays records needs none of this library:
 * <ombrisk_play.h>, installed beside this header, is a decoder in one header
 * (static inline C99, no allocation, no library call) that reads any sample of
 * a record, or a run of them, straight from the record, with the layout given
 * by the values of ombrisk_layout below.
 *
 * Threads: distinct encoders may run on distinct threads at once; an encoder
 * is used by one thread at a time. Every other call is reentrant. One sample
 * can be packed on many threads: ombrisk_encode does it with
 * options.threads, and a program feeding chunks does it with an encoder per
 * thread and ombrisk_encoder_seek. The
 * processor's kernels are chosen once per process (OMBRISK_SIMD=plain in the
 * environment, or another level, lowers them); the bytes never depend on them.
 *
 * The library never prints, exits, aborts or throws; every call that can fail
 * returns a status. It allocates only in ombrisk_encoder_new and ombrisk_encode
 * and frees everything it took. A pointer may be NULL only where the size that
 * goes with it is 0; any other NULL is OMBRISK_ERROR_ARGUMENT.
 */
#ifndef OMBRISK_H
#define OMBRISK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this header; ombrisk_version gives the library's. */
#define OMBRISK_VERSION_MAJOR 1
#define OMBRISK_VERSION_MINOR 2
#define OMBRISK_VERSION_PATCH 0

/* The linked library's version: major * 10000 + minor * 100 + patch. */
unsigned ombrisk_version(void);

enum {
    OMBRISK_CHUNK = 32768, /* samples a record holds */
    OMBRISK_RECORD = 9216  /* bytes a record takes: the codebook's 1024, then 8192 indices */
};

typedef enum ombrisk_status {
    OMBRISK_OK = 0,
    OMBRISK_ERROR_ARGUMENT, /* a null pointer, an option out of range, a sample count out of range */
    OMBRISK_ERROR_SIZE,     /* an output buffer too small, or packed bytes that are not whole records */
    OMBRISK_ERROR_MEMORY,   /* an allocation failed; nothing was written */
    OMBRISK_ERROR_ABORTED   /* the progress callback asked to stop */
} ombrisk_status;

/* A short English sentence for a status; never NULL, never empty (a value
 * outside the enum has one too). */
const char *ombrisk_status_text(ombrisk_status status);

/* How a chunk's samples form its vectors (see the top of this file). */
typedef enum ombrisk_layout { OMBRISK_STRAIGHT = 0, OMBRISK_INTERLEAVED = 1 } ombrisk_layout;

/* How to encode. Fill it with ombrisk_options_init, then change the fields
 * wanted; the comment after each field gives the default. */
typedef struct ombrisk_options {
    size_t size;           /* sizeof(ombrisk_options), set by ombrisk_options_init (see below) */
    ombrisk_layout layout; /* OMBRISK_STRAIGHT */
    int filter;            /* 0; 1: the low-pass filter before quantizing */
    int effort;            /* 2; 0: the classic training; 1 to 3: the refined one */
    int (*progress)(void *user, uint64_t chunks_done, uint64_t chunks_total); /* NULL; nonzero stops */
    void *user;            /* NULL; passed to progress */
    int threads;           /* 1; since 1.2: threads ombrisk_encode packs on, 0 one per available core */
} ombrisk_options;
/* `size` lets the struct grow: a program built against an older header passes
 * its smaller size and the fields it lacks take their defaults. A size below
 * this first version's, or above the linked library's, is
 * OMBRISK_ERROR_ARGUMENT. So a program built against the 1.0 header, which
 * has no `threads`, packs on one thread as it always did.
 *
 * `threads` (since 1.2) is for ombrisk_encode alone; an encoder packs one
 * chunk at a time whatever it says. A negative value is
 * OMBRISK_ERROR_ARGUMENT. The records are the same whatever the number and
 * whatever order the chunks finish in: the filter's state before a chunk is
 * the sample before it, and the refined training's draws depend on the
 * chunk's number and samples alone. The classic training (effort 0) packs on
 * one thread whatever `threads` says: its generator runs through every chunk
 * before.
 *
 * The tools' settings: `ombrisk NAME` is {OMBRISK_INTERLEAVED, filter 1,
 * effort 0}, with -e the layout OMBRISK_STRAIGHT, with -l filter 0;
 * `ombrisk-pack NAME` is the defaults, its --layout, --filter and --effort the
 * fields of those names and --classic effort 0. */

/* Sets every field to its default and size to sizeof(ombrisk_options). NULL
 * does nothing. */
void ombrisk_options_init(ombrisk_options *options);

/* An encoder: one sample's chunks, in order. */
typedef struct ombrisk_encoder ombrisk_encoder;

/* Makes an encoder with a copy of the options (progress is not used here) and
 * puts it in *encoder; on failure *encoder is set to NULL when encoder is not. */
ombrisk_status ombrisk_encoder_new(const ombrisk_options *options, ombrisk_encoder **encoder);

/* Packs the sample's next chunk into one record. count is 1 to OMBRISK_CHUNK,
 * fewer than OMBRISK_CHUNK only for the sample's last chunk, which is
 * completed with zeros. Allocates nothing. */
ombrisk_status ombrisk_encode_chunk(ombrisk_encoder *encoder, const int8_t *samples, size_t count,
                                    uint8_t record[OMBRISK_RECORD]);

/* Since 1.2. Makes the encoder's next chunk the chunk numbered `chunk` of its
 * sample (0 the first), `before` being the sample just before that chunk (the
 * last of chunk number chunk - 1, as given to the encoder; 0 for chunk 0).
 * That is all a sample's earlier chunks leave to a later one: the chunk, and
 * those after it, are then packed exactly as by an encoder fed every chunk
 * before. So a sample's chunks can be packed on several encoders at once,
 * each told where its chunk lies, in any order, with the bytes of one
 * encoder: a reader only carries the last sample of each chunk to the next,
 * in order. The refined training alone (effort 1 to 3): for effort 0, whose
 * generator runs through every chunk before, it is OMBRISK_ERROR_ARGUMENT and
 * changes nothing. Allocates nothing. */
ombrisk_status ombrisk_encoder_seek(ombrisk_encoder *encoder, uint64_t chunk, int8_t before);

/* Since 1.2. What the record the last ombrisk_encode_chunk wrote decodes to:
 * OMBRISK_CHUNK samples in sample order, a short chunk's zero completion
 * included, the same as ombrisk_decode gives for that record, with no second
 * decoding (what a program needs to measure the loss chunk by chunk, or to
 * hear the result). The pointer is the encoder's and stays valid until its
 * next ombrisk_encode_chunk or ombrisk_encoder_free. NULL for a NULL encoder
 * or one that has packed no chunk yet. */
const int8_t *ombrisk_encoder_decoded(const ombrisk_encoder *encoder);

/* Frees an encoder and all it holds. NULL is fine. */
void ombrisk_encoder_free(ombrisk_encoder *encoder);

/* The packed size of a sample: OMBRISK_RECORD * ceil(samples / OMBRISK_CHUNK),
 * 0 for an empty sample; SIZE_MAX when that does not fit in a size_t. */
size_t ombrisk_packed_size(uint64_t samples);

/* Packs a whole sample into `packed`, which must hold
 * ombrisk_packed_size(count) bytes, and sets *written to the bytes written.
 * After each chunk calls options->progress, when set, with the chunks done and
 * the chunks in all; a nonzero return stops there with OMBRISK_ERROR_ABORTED,
 * *written then counting the bytes of the records already written (all of them
 * when it stops after the last). On any other failure *written is
 * 0 and `packed` is untouched. An empty sample packs to nothing (OMBRISK_OK,
 * 0 written).
 *
 * With options->threads other than 1 (since 1.2) the chunks are packed on that
 * many threads at once (never more than the sample's chunks), the calling
 * thread one of them, each with an encoder of its own, and the records are
 * the same bytes as on one thread. progress is then called on the calling
 * thread alone, once for each chunk, with the chunks done counting the
 * records written in order from the first; after it asks to stop, records
 * past *written may have been written too. A thread the system refuses to
 * start leaves its share to the others (the same bytes); the encoders are
 * made before any chunk is packed, so memory running out for one is
 * OMBRISK_ERROR_MEMORY with nothing written. */
ombrisk_status ombrisk_encode(const ombrisk_options *options, const int8_t *samples, size_t count,
                              uint8_t *packed, size_t capacity, size_t *written);

/* The samples a decoding of packed_bytes bytes writes, and so the room
 * ombrisk_decode needs: OMBRISK_CHUNK for every whole record, the last
 * chunk's zero completion included (32768 for 9216 bytes, however few samples
 * were packed). 0 for 0 bytes and for a size that is not a whole number of
 * records; SIZE_MAX when the count does not fit in a size_t. Since 1.2. */
size_t ombrisk_decoded_size(size_t packed_bytes);

/* Decodes `size` bytes of whole records into `samples`, OMBRISK_CHUNK samples
 * a record, the last chunk's zero completion included, and sets *written to
 * the samples written. capacity must be at least ombrisk_decoded_size(size);
 * a size that is not a whole number of records is OMBRISK_ERROR_SIZE. On
 * failure *written is 0 and `samples` is untouched. Allocates nothing. */
ombrisk_status ombrisk_decode(ombrisk_layout layout, const uint8_t *packed, size_t size,
                              int8_t *samples, size_t capacity, size_t *written);

/* Since 1.2: sound in other sample formats, converted to the signed 8-bit
 * samples the encoder takes, exactly as ombrisk-pack converts an audio
 * file's samples. */

/* The formats a sound's samples may come in. Integers are fractions of their
 * full scale (an int16_t s is s / 32768, an int32_t s is s / 2^31, an int8_t
 * s is s / 128); floating-point samples are taken as they are, full scale at
 * 1.0 and beyond it where they lie. */
typedef enum ombrisk_format {
    OMBRISK_FORMAT_INT8 = 0,   /* int8_t */
    OMBRISK_FORMAT_INT16 = 1,  /* int16_t */
    OMBRISK_FORMAT_INT32 = 2,  /* int32_t */
    OMBRISK_FORMAT_FLOAT32 = 3, /* float */
    OMBRISK_FORMAT_FLOAT64 = 4  /* double */
} ombrisk_format;

/* Converts `frames` frames of `channels` samples each (channel after channel
 * within a frame, in the machine's byte order) into one signed 8-bit sample a
 * frame, in samples[0] to samples[frames - 1]: the frame's samples are
 * averaged (their sum kept exact enough that a huge sample and its opposite
 * cancel), times 128, rounded to the nearest whole number, halves upward,
 * and clipped to -128..127. That is exact for every integer format: the
 * result is floor((256 * sum + channels) / (2 * channels)) of the fractions.
 * A NaN counts as silence, and so does a frame that holds an infinity of
 * each sign. capacity must be at least frames (OMBRISK_ERROR_SIZE); channels
 * 0, a format outside the enum or more samples than memory holds is
 * OMBRISK_ERROR_ARGUMENT. When clipped is not NULL it is set
 * to the number of samples that lay outside -128..127 and were clipped. On
 * failure nothing is written and *clipped is 0. Allocates nothing; no
 * samples (frames 0) is OMBRISK_OK. */
ombrisk_status ombrisk_convert(ombrisk_format format, const void *input, size_t frames, size_t channels,
                               int8_t *samples, size_t capacity, uint64_t *clipped);

#ifdef __cplusplus
}
#endif

#endif /* OMBRISK_H */
