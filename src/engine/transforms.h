// What is done to a chunk's samples before and after quantization.
#pragma once

// lbufor -> bufor: vector n takes sample n of each quarter of the chunk when
// enc is 1 (interleaved), samples 4n..4n+3 otherwise (straight).
void Encode();

// bufor -> lbufor: the exact inverse of Encode for the same enc.
void Uncode();

// One-pole low-pass over lbufor in place, y = x - floor((x - previous y) / 4);
// the first sample is filtered against prevfil, the previous chunk's last raw
// sample.
void LowPass();       // the fastest way this processor has
void LowPassPlain();  // sample by sample: the yardstick
