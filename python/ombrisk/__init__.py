"""Ombrisk's encoder and decoder of signed 8-bit sound samples.

libombrisk packs every chunk of 32768 samples into one record of 9216 bytes
(a codebook of 256 four-sample codewords and one index byte per four
samples), the records ombrisk-pack writes, and decodes them as
ombrisk-unpack does.

    packed = ombrisk.encode(samples)              # bytes, 9216 a chunk
    eight = ombrisk.convert(samples)              # the 8-bit samples it packed
    back = ombrisk.decode(packed, length=len(eight))

Samples are any C-contiguous buffer: 8-bit items as they are, or int16,
int32, float32, float64 (array.array, numpy), one-dimensional or frames by
channels, converted as ombrisk-pack converts an audio file. Errors:
TypeError for a type it does not take, ValueError for a value out of range,
MemoryError when memory runs out, each with the library's status text.
"""

from ._ombrisk import (
    CHUNK,
    RECORD,
    Encoder,
    __version__,
    convert,
    decode,
    decoded_size,
    encode,
    library_version,
    packed_size,
)

__all__ = [
    "CHUNK",
    "RECORD",
    "Encoder",
    "__version__",
    "convert",
    "decode",
    "decoded_size",
    "encode",
    "library_version",
    "packed_size",
]
