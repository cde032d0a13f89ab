"""The module's records and decodings are the tools' bytes."""

import itertools

import pytest

import ombrisk
from conftest import sound

# Two whole chunks and a short third, so the carry from chunk to chunk (the
# filter's state, the classic generator) and the zero completion both show.
SAMPLE = sound(2 * ombrisk.CHUNK + 4321)

SETTINGS = list(itertools.product([0, 1, 2, 3], ["straight", "interleaved"], [False, True]))


def tool_options(effort, layout, filter):
    options = ["--classic"] if effort == 0 else ["--effort=%d" % effort]
    options.append("--layout=" + layout)
    if filter:
        options.append("--filter")
    return options


@pytest.mark.parametrize("effort,layout,filter", SETTINGS)
def test_encode_is_ombrisk_pack(tmp_path, pack, unpack, effort, layout, filter):
    raw = tmp_path / "in.sam"
    raw.write_bytes(SAMPLE)
    expected = pack(raw, *tool_options(effort, layout, filter))
    packed = ombrisk.encode(SAMPLE, effort=effort, layout=layout, filter=filter)
    assert packed == expected
    assert len(packed) == ombrisk.packed_size(len(SAMPLE)) == 3 * ombrisk.RECORD

    # The same records chunk by chunk from one Encoder.
    encoder = ombrisk.Encoder(effort=effort, layout=layout, filter=filter)
    chunks = [SAMPLE[at : at + ombrisk.CHUNK] for at in range(0, len(SAMPLE), ombrisk.CHUNK)]
    assert b"".join(encoder.encode_chunk(c) for c in chunks) == expected

    # And decoded as ombrisk-unpack decodes them, whole and cut.
    decoded = ombrisk.decode(packed, layout=layout)
    assert decoded == unpack(packed, "--layout=" + layout)
    assert len(decoded) == ombrisk.decoded_size(len(packed)) == 3 * ombrisk.CHUNK
    assert ombrisk.decode(packed, layout=layout, length=len(SAMPLE)) == unpack(
        packed, "--layout=" + layout, "--length=%d" % len(SAMPLE)
    )


def test_defaults_are_ombrisk_pack_defaults(tmp_path, pack):
    raw = tmp_path / "in.sam"
    raw.write_bytes(SAMPLE)
    assert ombrisk.encode(SAMPLE) == pack(raw)
    assert ombrisk.Encoder().encode_chunk(SAMPLE[: ombrisk.CHUNK]) == pack(raw)[: ombrisk.RECORD]


def test_empty_and_tiny_samples():
    assert ombrisk.encode(b"") == b""
    assert ombrisk.decode(b"") == b""
    one = ombrisk.encode(b"\x05")
    assert len(one) == ombrisk.RECORD
    decoded = ombrisk.decode(one)
    assert decoded[0] == 5 and decoded[1:] == bytes(ombrisk.CHUNK - 1)  # the completion decodes as zeros
    assert ombrisk.decode(one, length=1) == b"\x05"
    assert ombrisk.decode(one * 3, length=0) == b""
    # Cut inside the second record: only what length asks for.
    assert ombrisk.decode(one * 3, length=ombrisk.CHUNK + 2) == decoded + decoded[:2]


def test_sizes():
    R, C = ombrisk.RECORD, ombrisk.CHUNK
    assert (R, C) == (9216, 32768)
    for samples, size in [(0, 0), (1, R), (C, R), (C + 1, 2 * R), (2**64 - 1, (2**64 // C) * R)]:
        assert ombrisk.packed_size(samples) == size
    for size, samples in [(0, 0), (R, C), (5 * R, 5 * C), (1, 0), (R + 1, 0), (R - 1, 0), (2**64 - 2**64 % R, 2**64 // R * C)]:
        assert ombrisk.decoded_size(size) == samples


def test_versions():
    assert ombrisk.__version__ == "1.2.0"
    assert ombrisk.library_version() == ombrisk.__version__


def test_docstrings_signatures_and_stubs():
    import inspect
    import os

    for name in ombrisk.__all__:
        thing = getattr(ombrisk, name)
        if callable(thing):
            assert thing.__doc__ and len(thing.__doc__) > 40, name
            inspect.signature(thing)  # help() shows the real parameters
    assert str(inspect.signature(ombrisk.encode)) == "(samples, *, effort=2, layout='straight', filter=False, progress=None)"
    assert str(inspect.signature(ombrisk.Encoder.encode_chunk)) == "(self, samples, /)"
    assert ombrisk.Encoder.encode_chunk.__doc__ and "record" in ombrisk.Encoder.encode_chunk.__doc__
    encoder = ombrisk.Encoder(effort=3, layout="interleaved", filter=True)
    assert (encoder.effort, encoder.layout, encoder.filter) == (3, "interleaved", True)
    assert repr(encoder) == "ombrisk.Encoder(effort=3, layout='interleaved', filter=True)"
    here = os.path.dirname(ombrisk.__file__)
    assert os.path.isfile(os.path.join(here, "py.typed"))
    stub = open(os.path.join(here, "_ombrisk.pyi")).read()
    for name in ombrisk.__all__:
        assert name in stub, name
