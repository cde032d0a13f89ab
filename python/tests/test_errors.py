"""Every refusal: the exception's type, and the library's status text in it."""

import array
import subprocess
import sys
import textwrap

import pytest

import ombrisk

ARGUMENT = "invalid argument"  # the library's texts begin so
SIZE = "wrong size"
GOOD = bytes(100)
PACKED = ombrisk.encode(GOOD)

CASES = [
    # a wrong type
    ("encode str", lambda: ombrisk.encode("samples"), TypeError, "not str"),
    ("encode int", lambda: ombrisk.encode(12), TypeError, "not int"),
    ("encode list", lambda: ombrisk.encode([1, 2, 3]), TypeError, "not list"),
    ("encode not contiguous", lambda: ombrisk.encode(memoryview(GOOD)[::2]), TypeError, "C-contiguous"),
    ("encode int64", lambda: ombrisk.encode(array.array("q", [1, 2])), TypeError, "'q'"),
    ("encode uint16", lambda: ombrisk.encode(array.array("H", [1, 2])), TypeError, "'H'"),
    ("encode effort str", lambda: ombrisk.encode(GOOD, effort="2"), TypeError, ""),
    ("encode layout int", lambda: ombrisk.encode(GOOD, layout=1), TypeError, "layout"),
    ("encode progress", lambda: ombrisk.encode(GOOD, progress=5), TypeError, "progress"),
    ("encode positional option", lambda: ombrisk.encode(GOOD, 2), TypeError, ""),
    ("decode str", lambda: ombrisk.decode("packed"), TypeError, "not str"),
    ("decode not contiguous", lambda: ombrisk.decode(memoryview(PACKED * 2)[::2]), TypeError, "C-contiguous"),
    ("decode length str", lambda: ombrisk.decode(PACKED, length="9"), TypeError, "length"),
    ("chunk str", lambda: ombrisk.Encoder().encode_chunk("x"), TypeError, "not str"),
    ("convert str", lambda: ombrisk.convert("x"), TypeError, "not str"),
    ("convert int64", lambda: ombrisk.convert(array.array("q", [1])), TypeError, "'q'"),
    ("Encoder effort float", lambda: ombrisk.Encoder(effort=1.5), TypeError, ""),
    ("packed_size str", lambda: ombrisk.packed_size("1"), TypeError, "int"),
    ("decoded_size float", lambda: ombrisk.decoded_size(9216.0), TypeError, "int"),
    # a value out of range
    ("effort -1", lambda: ombrisk.encode(GOOD, effort=-1), ValueError, ARGUMENT),
    ("effort 4", lambda: ombrisk.encode(GOOD, effort=4), ValueError, ARGUMENT),
    ("empty sample effort 4", lambda: ombrisk.encode(b"", effort=4), ValueError, ARGUMENT),
    ("layout", lambda: ombrisk.encode(GOOD, layout="diagonal"), ValueError, ARGUMENT),
    ("layout case", lambda: ombrisk.encode(GOOD, layout="Straight"), ValueError, ARGUMENT),
    ("Encoder effort", lambda: ombrisk.Encoder(effort=9), ValueError, ARGUMENT),
    ("Encoder layout", lambda: ombrisk.Encoder(layout="vce"), ValueError, ARGUMENT),
    ("3-dimensional", lambda: ombrisk.encode(memoryview(GOOD).cast("b", [5, 5, 4])), ValueError, "dimensional"),
    ("empty chunk", lambda: ombrisk.Encoder().encode_chunk(b""), ValueError, ARGUMENT),
    ("chunk too long", lambda: ombrisk.Encoder().encode_chunk(bytes(ombrisk.CHUNK + 1)), ValueError, ARGUMENT),
    ("decode part of a record", lambda: ombrisk.decode(PACKED[:-1]), ValueError, SIZE),
    ("decode a record and a byte", lambda: ombrisk.decode(PACKED + b"\0"), ValueError, SIZE),
    ("decode layout", lambda: ombrisk.decode(PACKED, layout="none"), ValueError, ARGUMENT),
    ("decode length -1", lambda: ombrisk.decode(PACKED, length=-1), ValueError, ARGUMENT),
    ("decode length past the records", lambda: ombrisk.decode(PACKED, length=ombrisk.CHUNK + 1), ValueError, ARGUMENT),
    ("packed_size -1", lambda: ombrisk.packed_size(-1), ValueError, ARGUMENT),
    ("decoded_size -1", lambda: ombrisk.decoded_size(-1), ValueError, ARGUMENT),
    ("packed_size 2**64", lambda: ombrisk.packed_size(2**64), OverflowError, ""),
]


@pytest.mark.parametrize("name,call,error,text", CASES, ids=[c[0] for c in CASES])
def test_refused(name, call, error, text):
    with pytest.raises(error) as caught:
        call()
    assert text in str(caught.value)


def test_frames_of_no_channels():
    numpy = pytest.importorskip("numpy", reason="numpy is not installed (python3-numpy): no buffer of shape (4, 0) without it")
    with pytest.raises(ValueError, match=ARGUMENT):
        ombrisk.encode(numpy.zeros((4, 0), dtype=numpy.int16))


def test_a_refused_encoder_call_leaves_the_encoder_working():
    encoder = ombrisk.Encoder(filter=True)
    first = encoder.encode_chunk(GOOD[:50])
    with pytest.raises(ValueError):
        encoder.encode_chunk(b"")
    with pytest.raises(TypeError):
        encoder.encode_chunk(array.array("q", [1]))
    # The refused calls changed nothing: the next chunk is the second one.
    fresh = ombrisk.Encoder(filter=True)
    assert fresh.encode_chunk(GOOD[:50]) == first
    assert encoder.encode_chunk(GOOD[50:]) == fresh.encode_chunk(GOOD[50:])


# Under a stepped address-space limit, an Encoder or an encode either works
# or raises MemoryError; where the library itself ran out, with its text.
MEMORY_CHILD = textwrap.dedent(
    """
    import resource, sys
    import ombrisk
    sample = bytes(range(256)) * 128 * 4
    ombrisk.encode(sample, effort=3)  # everything loaded once
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    with open("/proc/self/statm") as f:
        pages = int(f.read().split()[0])
    base = pages * resource.getpagesize()
    texts = set()
    step = 256 * 1024
    for extra in range(0, 64 * 1024 * 1024, step):
        resource.setrlimit(resource.RLIMIT_AS, (base + extra, hard))
        try:
            ombrisk.Encoder(effort=3).encode_chunk(sample[:ombrisk.CHUNK])
            ombrisk.encode(sample, effort=3)
        except MemoryError as e:
            texts.add(str(e))
            continue
        finally:
            resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
        break
    else:
        sys.exit("never had room")
    print(repr(sorted(texts)))
    """
)


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="the address-space limit is Linux's")
def test_memory_error_with_the_library_text():
    result = subprocess.run([sys.executable, "-c", MEMORY_CHILD], capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stderr
    texts = eval(result.stdout)
    assert "out of memory" in texts, texts
