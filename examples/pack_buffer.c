/* Packs a buffer with libombrisk and decodes it again: a second of a tone at
 * 22050 Hz, with ombrisk-pack's defaults, and how close the decoding comes.
 *
 *   cc pack_buffer.c $(pkg-config --cflags --libs ombrisk) -o pack_buffer
 *
 * or with CMake: find_package(ombrisk CONFIG) and link ombrisk::ombrisk (see
 * CMakeLists.txt beside this file). */
#include <ombrisk.h>

#include <stdio.h>
#include <stdlib.h>

int main(void) {
    enum { RATE = 22050 };
    int8_t *sound = malloc(RATE);
    for (int i = 0; i < RATE; i++) sound[i] = (int8_t)((i * 440 * 256 / RATE) % 256 - 128); /* a 440 Hz sawtooth */

    ombrisk_options options;
    ombrisk_options_init(&options); /* straight layout, no filter, effort 2 */
    size_t capacity = ombrisk_packed_size(RATE), packed_size;
    uint8_t *packed = malloc(capacity);
    ombrisk_status status = ombrisk_encode(&options, sound, RATE, packed, capacity, &packed_size);
    if (status != OMBRISK_OK) {
        fprintf(stderr, "pack_buffer: %s\n", ombrisk_status_text(status));
        return 1;
    }

    /* The decoding holds whole chunks (the last completed with zeros), more
     * than the sound's RATE samples: ombrisk_decoded_size says how many. */
    size_t room = ombrisk_decoded_size(packed_size), decoded_size;
    int8_t *decoded = malloc(room);
    status = ombrisk_decode(options.layout, packed, packed_size, decoded, room, &decoded_size);
    if (status != OMBRISK_OK) {
        fprintf(stderr, "pack_buffer: %s\n", ombrisk_status_text(status));
        return 1;
    }
    long worst = 0;
    for (int i = 0; i < RATE; i++) {
        long error = labs((long)decoded[i] - sound[i]);
        if (error > worst) worst = error;
    }
    printf("%d samples packed into %zu bytes with libombrisk %u; largest error %ld\n", RATE, packed_size, ombrisk_version(),
           worst);
    free(decoded);
    free(packed);
    free(sound);
    return 0;
}
