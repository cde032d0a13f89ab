"""Shared pieces of the module's tests: the tools to compare with, WAV
writers, and samples made here (no file of the repository is read but the
README, whose example one test runs)."""

import math
import os
import random
import struct
import subprocess
import sys
import wave
from pathlib import Path

import pytest


def tool(name):
    """The path of a tool of the build (ctest passes them), or a skip saying why."""
    path = os.environ.get(name.upper().replace("-", "_"))
    if not path:
        pytest.skip("%s not given (set %s to the built tool, as ctest does)" % (name, name.upper().replace("-", "_")))
    return path


@pytest.fixture
def pack(tmp_path):
    """ombrisk-pack on a file: the packed bytes it writes, with its options."""
    exe = tool("ombrisk-pack")

    def run(input_path, *options):
        out = tmp_path / "out.vcs"
        if "--layout=interleaved" in options:
            out = tmp_path / "out.vce"
        subprocess.run([exe, str(input_path), "-o", str(out), "-f", "-q", *options], check=True)
        return out.read_bytes()

    return run


@pytest.fixture
def unpack(tmp_path):
    """ombrisk-unpack on packed bytes: the samples it writes."""
    exe = tool("ombrisk-unpack")

    def run(packed, *options):
        src = tmp_path / "in.vcs"
        src.write_bytes(packed)
        out = tmp_path / "out.sap"
        subprocess.run([exe, str(src), "-o", str(out), "-f", "-q", *options], check=True)
        return out.read_bytes()

    return run


def sound(count, seed=1):
    """count signed 8-bit samples of a sound: two tones and some noise."""
    rnd = random.Random(seed)
    return bytes(
        (int(70 * math.sin(i / 9.0) + 30 * math.sin(i / 2.3) + rnd.randint(-12, 12)) & 0xFF) for i in range(count)
    )


def write_pcm_wav(path, frames, width, channels):
    """A PCM WAV through the standard wave module: frames is the raw bytes of
    the interleaved samples (8 bits unsigned, else signed little-endian)."""
    with wave.open(str(path), "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(width)
        w.setframerate(22050)
        w.writeframes(frames)


def write_float_wav(path, frames, width, channels):
    """An IEEE floating-point WAV (format 3, with its fact chunk), which the
    wave module does not write."""
    count = len(frames) // (width * channels)
    fmt = struct.pack("<HHIIHHH", 3, channels, 22050, 22050 * width * channels, width * channels, 8 * width, 0)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt
    body += b"fact" + struct.pack("<II", 4, count)
    body += b"data" + struct.pack("<I", len(frames)) + frames + (b"\0" if len(frames) % 2 else b"")
    Path(path).write_bytes(b"RIFF" + struct.pack("<I", len(body)) + body)


def little_endian(buffer):
    """A buffer's bytes in little-endian order, as a WAV holds them."""
    data = memoryview(buffer).cast("B").tobytes()
    if sys.byteorder == "little":
        return data
    import array

    a = array.array(memoryview(buffer).format)
    a.frombytes(data)
    a.byteswap()
    return a.tobytes()
