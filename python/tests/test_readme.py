"""The README's example, run as a user would copy it, on a sound, on a short
file that packs without error and on silence: it prints the SNR line that
ombrisk-unpack -c prints for the same file."""

import re
import struct
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import sound, tool, write_pcm_wav

README = Path(__file__).resolve().parents[2] / "README.md"


def example():
    if not README.is_file():
        pytest.skip("no README.md beside python/ (the module's tests run from the source tree)")
    text = README.read_text()
    start = text.index("A WAV read with the standard `wave` module")
    block = re.search(r"\n\n((?:    .*\n|\n)+)", text[start:]).group(1)
    return "\n".join(line[4:] for line in block.splitlines()) + "\n"


@pytest.mark.parametrize(
    "name, numbers",
    [
        ("sound", [256 * (b - 256 if b > 127 else b) for b in sound(40000, seed=3)]),
        ("exact", [256 * (i % 7) for i in range(1000)]),  # seven values: no error at all
        ("silent", [0] * 5000),
    ],
)
def test_the_example_prints_what_unpack_measures(tmp_path, name, numbers):
    script = tmp_path / "example.py"
    script.write_text(example())
    wav = tmp_path / (name + ".wav")
    write_pcm_wav(wav, struct.pack("<%dh" % len(numbers), *numbers), 2, 1)
    out = subprocess.run([sys.executable, str(script), str(wav)], capture_output=True, text=True, check=True).stdout
    packed = tmp_path / (name + ".vcs")
    subprocess.run([tool("ombrisk-pack"), "-q", str(wav), "-o", str(packed)], check=True)
    measured = subprocess.run([tool("ombrisk-unpack"), "-q", "-c", str(wav), str(packed), "-o", str(tmp_path / "x.sap")],
                              capture_output=True, text=True, check=True)
    line = (measured.stdout + measured.stderr).strip()
    snr = re.search(r"SNR: (.*?)(?:, largest error|$)", line).group(1)
    assert out.strip() == "%d samples into %d bytes, SNR: %s" % (len(numbers), packed.stat().st_size, snr)
