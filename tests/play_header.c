/* The player's header alone, as a player's freestanding program includes it:
 * play_header.cmake compiles this for the host and for a Cortex-M0, in C and
 * in C++, and reads the objects. With OMBRISK_PLAY_FILL_ONLY it holds
 * ombrisk_play_fill and nothing else, so that its code can be measured. */
#include "ombrisk_play.h"

#ifdef __cplusplus
extern "C" {
#endif

void play_fill(const uint8_t *record, int layout, uint32_t from, int8_t *out, uint32_t count);
void play_fill(const uint8_t *record, int layout, uint32_t from, int8_t *out, uint32_t count) {
    ombrisk_play_fill(record, layout, from, out, count);
}

#ifndef OMBRISK_PLAY_FILL_ONLY
int8_t play_sample(const uint8_t *record, int layout, uint32_t n);
int8_t play_sample(const uint8_t *record, int layout, uint32_t n) {
    return ombrisk_play_sample(record, layout, n);
}
#endif

#ifdef __cplusplus
}
#endif
