"""Every input type: 8-bit buffers as they are; int16, int32, float32 and
float64, mono or frames by channels, converted as ombrisk-pack converts a
WAV holding the same numbers."""

import array
import math

import pytest

import ombrisk
from conftest import little_endian, sound, write_float_wav, write_pcm_wav

try:
    import numpy
except ImportError:  # the module takes numpy arrays, but needs no numpy
    numpy = None

needs_numpy = pytest.mark.skipif(numpy is None, reason="numpy is not installed (python3-numpy)")

SAMPLE = sound(ombrisk.CHUNK + 999, seed=7)


def test_every_8_bit_buffer_is_the_samples():
    expected = ombrisk.encode(SAMPLE)
    assert ombrisk.convert(array.array("b", SAMPLE)) == SAMPLE
    for buffer in [bytearray(SAMPLE), array.array("b", SAMPLE), memoryview(SAMPLE), memoryview(bytearray(SAMPLE))]:
        assert ombrisk.encode(buffer) == expected
    if numpy is not None:
        assert ombrisk.encode(numpy.frombuffer(SAMPLE, dtype=numpy.int8)) == expected
        assert ombrisk.encode(numpy.frombuffer(SAMPLE, dtype=numpy.int8).reshape(-1, 1)) == expected


def test_unsigned_numbers_are_refused():
    # 128 is an unsigned 8-bit sound's silence, not the sample -128: a buffer
    # of unsigned numbers is not taken as the signed samples it is not.
    unsigned = [array.array("B", [128] * 100)]
    if numpy is not None:
        unsigned.append(numpy.full(100, 128, dtype=numpy.uint8))
    for buffer in unsigned:
        with pytest.raises(TypeError, match="not taken"):
            ombrisk.encode(buffer)


# Numbers worked out by hand: 128 times the average of the channels, the
# integers as fractions of their full scale, rounded half upward, clipped.
CONVERSIONS = [
    ("h", 1, [0, 127, 128, -128, -129, 32639, 32640, 32767, -32768], [0, 0, 1, 0, -1, 127, 127, 127, -128]),
    ("h", 2, [256, 0, 255, 0, -256, 0, -257, 0, 32767, 32767, -32768, 32767], [1, 0, 0, -1, 127, 0]),
    ("i", 1, [1 << 23, (1 << 23) - 1, -(1 << 23) - 1, 2**31 - 1, -(2**31)], [1, 0, -1, 127, -128]),
    ("i", 3, [2**31 - 1, -(2**31 - 1), 3 << 23, 2**31 - 1, -(2**31), 3 << 23], [1, 0]),
    ("f", 1, [0.5 / 128, 0.49 / 128, 1.0, -1.0, 2.5, math.nan, -math.inf], [1, 0, 127, -128, 127, 0, -128]),
    ("d", 2, [1e300, -1e300, math.inf, -math.inf, 0.25, math.nan, -0.5, 0.5], [0, 0, 16, 0]),  # a NaN is silence: (0.25 + 0) / 2
    ("b", 2, [1, 0, -1, 0, 127, 127, -128, 127], [1, 0, 127, 0]),
]


@pytest.mark.parametrize("code,channels,numbers,expected", CONVERSIONS)
def test_conversion_worked_out(code, channels, numbers, expected):
    buffer = memoryview(array.array(code, numbers)).cast("B").cast(code, [len(numbers) // channels, channels])
    assert ombrisk.convert(buffer) == array.array("b", expected).tobytes()
    assert ombrisk.encode(buffer) == ombrisk.encode(array.array("b", expected))
    decoded_from_chunk = ombrisk.decode(ombrisk.Encoder().encode_chunk(buffer), length=len(expected))
    assert decoded_from_chunk == ombrisk.decode(ombrisk.encode(array.array("b", expected)), length=len(expected))


def numbers(code, count, seed):
    """count numbers for format code spanning its whole range, past full
    scale for floats, with a few extremes."""
    import random

    rnd = random.Random(seed)
    if code == "h":
        values = [int(32767 * math.sin(i / 5.0) * 1.2) for i in range(count)]
        values = [max(-32768, min(32767, v + rnd.randint(-300, 300))) for v in values]
        values[:3] = [32767, -32768, 128]
    elif code == "i":
        values = [max(-(2**31), min(2**31 - 1, int(2**31 * math.sin(i / 5.0) * 1.1) + rnd.randint(-2**20, 2**20))) for i in range(count)]
        values[:3] = [2**31 - 1, -(2**31), 1 << 23]
    else:
        values = [1.3 * math.sin(i / 5.0) + rnd.uniform(-0.01, 0.01) for i in range(count)]
        values[:4] = [2.0, -3.0, 0.5 / 128, -0.5 / 128]
    return values


WIDTH = {"b": 1, "h": 2, "i": 4, "f": 4, "d": 8}


@pytest.mark.parametrize("code", ["b", "h", "i", "f", "d"])
@pytest.mark.parametrize("channels", [1, 2, 3])
def test_same_as_ombrisk_pack_on_a_wav(tmp_path, pack, code, channels):
    frames = 40000
    if code == "b":
        values = list(array.array("b", sound(frames * channels, seed=channels)))
    else:
        values = numbers(code, frames * channels, seed=channels)
    flat = array.array(code, values)
    wav = tmp_path / "in.wav"
    if code == "b":  # an 8-bit WAV holds unsigned samples
        write_pcm_wav(wav, bytes((v + 128) for v in values), 1, channels)
    elif code in "hi":
        write_pcm_wav(wav, little_endian(flat), WIDTH[code], channels)
    else:
        write_float_wav(wav, little_endian(flat), WIDTH[code], channels)
    expected = pack(wav)
    # convert gives the 8-bit samples the tool packed.
    eight = ombrisk.convert(memoryview(flat).cast("B").cast(code, [frames, channels]))
    assert len(eight) == frames and ombrisk.encode(eight) == expected
    shaped = memoryview(flat).cast("B").cast(code, [frames, channels]) if channels > 1 else flat
    assert ombrisk.encode(shaped) == expected
    if numpy is not None:
        dtype = {"b": numpy.int8, "h": numpy.int16, "i": numpy.int32, "f": numpy.float32, "d": numpy.float64}[code]
        a = numpy.array(values, dtype=dtype).reshape(frames, channels)
        assert ombrisk.encode(a if channels > 1 else a[:, 0]) == expected
        assert ombrisk.encode(a, effort=1, layout="interleaved", filter=True) == pack(wav, "--effort=1", "--layout=interleaved", "--filter")


@needs_numpy
def test_numpy_byte_orders_and_contiguous_copies():
    a = (numpy.sin(numpy.arange(20000) / 3.0) * 20000).astype(numpy.int16)
    expected = ombrisk.encode(a)
    assert ombrisk.encode(a.astype("<i2")) == expected  # the native order named
    assert ombrisk.encode(numpy.ascontiguousarray(numpy.stack([a, a], axis=1)[:, 0])) == expected
    with pytest.raises(TypeError, match="format"):
        ombrisk.encode(a.astype(">i2" if numpy.little_endian else "<i2"))
    with pytest.raises(TypeError, match="C-contiguous"):
        ombrisk.encode(numpy.stack([a, a], axis=1)[:, 0])
    with pytest.raises(TypeError, match="C-contiguous"):
        ombrisk.encode(numpy.stack([a, a], axis=1).T)
    for dtype in [numpy.uint16, numpy.int64, numpy.float16, numpy.complex64, numpy.bool_]:
        with pytest.raises(TypeError, match="not taken"):
            ombrisk.encode(a.astype(dtype))
    # Frames of no samples pack to nothing.
    assert ombrisk.encode(numpy.zeros((0, 2), dtype=numpy.float32)) == b""
