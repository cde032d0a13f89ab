/* ombrisk_play.h: Ombrisk's decoder for a player, in one header to copy.
 *
 * The packed files of `ombrisk` and `ombrisk-pack` (".vce", ".vcs", or the
 * records libombrisk writes) are made to be played on small machines: a
 * sample decodes by looking up two bytes. This header is the whole decoder;
 * copy it next to the player and include it, there is nothing to link.
 *
 * The format. A packed file has no header: one record of 9216 bytes for each
 * chunk of 32768 samples, in order. A record:
 *
 *   offset  size  content
 *   0       1024  codebook: 256 codewords x 4 signed bytes, codeword k at 4k
 *   1024    8192  indices: one unsigned byte per vector, vector n at 1024 + n
 *
 * Every vector is its codeword: vector n's component c is the byte at
 * 4 * record[1024 + n] + c. The layout says which samples of the chunk make
 * up a vector, and the record does not store it (the tools name it by the
 * file's extension, ".vcs" straight, ".vce" interleaved):
 *   - straight (layout 0): vector n is samples 4n to 4n + 3, so sample s is
 *     component s % 4 of vector s / 4;
 *   - interleaved (layout 1): vector n is samples n, n + 8192, n + 16384 and
 *     n + 24576, one from each quarter of the chunk, so sample s is component
 *     s / 8192 of vector s % 8192.
 * The values are those of ombrisk_layout in <ombrisk.h>. Neither the sample's
 * length nor its rate is stored: the last chunk was completed with zeros
 * before packing, and decodes whole.
 *
 * What this header promises:
 *   - C99 or later, or C++11 or later; it includes <stdint.h> alone. It
 *     allocates nothing, keeps no state of its own (no global or static
 *     variable) and calls no library function; every function is static
 *     inline. Built for a Cortex-M0 with -Os, ombrisk_play_fill is under 200
 *     bytes of code and needs no helper from libgcc.
 *   - The samples are those `ombrisk-unpack` writes for the same record and
 *     layout, sample for sample (and `ombrisk` writes in its ".sap").
 *   - It reads only the record's 9216 bytes, whatever the arguments: a sample
 *     number is taken modulo 32768, and any layout but 1 reads as straight.
 *     The record needs no alignment and is never written (it may sit in ROM
 *     or flash), so any number of threads or interrupts may read one at once.
 *   - ombrisk_play_sample takes the same few steps for any n (seek, loop, or
 *     step at any pitch); ombrisk_play_fill writes out[0] to out[count - 1]
 *     and nothing else, out[i] being ombrisk_play_sample(record, layout,
 *     from + i).
 *
 * A player's audio callback, playing a packed file from memory to its end,
 * then silence (struct voice is the player's own):
 *
 *   struct voice { const uint8_t *packed; uint32_t records, record, at; int layout; };
 *
 *   void fill_audio(struct voice *v, int8_t *out, uint32_t count) {
 *       while (count > 0 && v->record < v->records) {
 *           uint32_t run = OMBRISK_PLAY_CHUNK - v->at;
 *           if (run > count) run = count;
 *           ombrisk_play_fill(v->packed + v->record * OMBRISK_PLAY_RECORD, v->layout, v->at, out, run);
 *           out += run; count -= run; v->at += run;
 *           if (v->at == OMBRISK_PLAY_CHUNK) { v->at = 0; v->record++; }
 *       }
 *       while (count > 0) out[--count] = 0;
 *   }
 */
#ifndef OMBRISK_PLAY_H
#define OMBRISK_PLAY_H

#include <stdint.h>

/* Samples a record holds, bytes it takes. */
#define OMBRISK_PLAY_CHUNK 32768u
#define OMBRISK_PLAY_RECORD 9216u

/* The codebook's bytes read as the signed samples they are (a C++ cast in
 * C++, so that -Wold-style-cast stays quiet). */
#ifdef __cplusplus
#define OMBRISK_PLAY_BOOK(record) reinterpret_cast<const int8_t *>(record)
#else
#define OMBRISK_PLAY_BOOK(record) ((const int8_t *)(record))
#endif

/* Sample n of a record, for n from 0 to 32767 (taken modulo 32768);
 * layout 1 interleaved, any other straight. */
static inline int8_t ombrisk_play_sample(const uint8_t *record, int layout, uint32_t n) {
    const int8_t *book = OMBRISK_PLAY_BOOK(record);
    const uint8_t *index = record + 1024;
    if (layout == 1) return book[4u * index[n & 8191u] + ((n >> 13) & 3u)];
    return book[4u * index[(n >> 2) & 8191u] + (n & 3u)];
}

/* count samples of a record from sample `from` on into out[0] to
 * out[count - 1]: out[i] is ombrisk_play_sample(record, layout, from + i). */
static inline void ombrisk_play_fill(const uint8_t *record, int layout, uint32_t from, int8_t *out,
                                     uint32_t count) {
    const int8_t *book = OMBRISK_PLAY_BOOK(record);
    const uint8_t *index = record + 1024;
    if (layout == 1) {
        /* A run within one quarter of the chunk: component `from / 8192` of
         * consecutive vectors. */
        while (count > 0) {
            uint32_t n = from & 8191u, run = 8192u - n;
            const int8_t *quarter = book + ((from >> 13) & 3u);
            if (run > count) run = count;
            count -= run;
            from += run;
            while (run-- > 0) *out++ = quarter[4u * index[n++]];
        }
    } else {
        /* A whole vector's four bytes where one begins, else one sample. */
        while (count > 0) {
            const int8_t *word = book + 4u * index[(from >> 2) & 8191u];
            if ((from & 3u) == 0 && count >= 4) {
                out[0] = word[0];
                out[1] = word[1];
                out[2] = word[2];
                out[3] = word[3];
                out += 4;
                count -= 4;
                from += 4;
            } else {
                *out++ = word[from & 3u];
                count--;
                from++;
            }
        }
    }
}

#endif /* OMBRISK_PLAY_H */
