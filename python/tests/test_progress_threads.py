"""The progress callback, stopping by an exception (Ctrl+C included), and
encoders on threads at once."""

import os
import signal
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

import ombrisk
from conftest import sound

FOUR_CHUNKS = sound(4 * ombrisk.CHUNK - 5, seed=3)


def test_progress_counts_every_chunk():
    calls = []
    packed = ombrisk.encode(FOUR_CHUNKS, progress=lambda done, total: calls.append((done, total)))
    assert calls == [(1, 4), (2, 4), (3, 4), (4, 4)]
    assert packed == ombrisk.encode(FOUR_CHUNKS)
    assert ombrisk.encode(b"", progress=lambda d, t: calls.append(0)) == b"" and calls[-1] == (4, 4)


class Stop(Exception):
    pass


@pytest.mark.parametrize("at", [1, 2, 4])
@pytest.mark.parametrize("error", [Stop, KeyboardInterrupt])
def test_an_exception_in_progress_stops_and_is_raised(at, error):
    calls = []

    def progress(done, total):
        calls.append(done)
        if done == at:
            raise error("at %d" % done)

    with pytest.raises(error, match="at %d" % at):
        ombrisk.encode(FOUR_CHUNKS, effort=1, progress=progress)
    assert calls == list(range(1, at + 1))  # no chunk after the one that raised


@pytest.mark.skipif(sys.platform == "win32", reason="SIGINT to itself is POSIX's")
def test_ctrl_c_stops_an_encoding_without_progress():
    # A long encoding, interrupted early: KeyboardInterrupt from encode, as
    # from any slow call, and long before the last chunk.
    long_sample = FOUR_CHUNKS * 64
    start = time.monotonic()
    ombrisk.encode(long_sample, effort=3)
    whole = time.monotonic() - start
    timer = threading.Timer(0.02, lambda: os.kill(os.getpid(), signal.SIGINT))
    start = time.monotonic()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            ombrisk.encode(long_sample, effort=3)
    finally:
        timer.cancel()
    # Stopped, not run to its end with the interrupt raised after.
    assert time.monotonic() - start < whole / 2
    # Once more with a callable: the interrupt stops it between two chunks.
    calls = []
    timer = threading.Timer(0.05, lambda: os.kill(os.getpid(), signal.SIGINT))
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            ombrisk.encode(long_sample, effort=3, progress=lambda d, t: calls.append(d))
    finally:
        timer.cancel()
    assert 0 < len(calls) < 256


def test_threads_give_the_serial_bytes():
    samples = [sound(3 * ombrisk.CHUNK + 17 * k, seed=10 + k) for k in range(8)]
    settings = [dict(effort=k % 4, layout=("straight", "interleaved")[k % 2], filter=k % 3 == 0) for k in range(8)]
    serial = [ombrisk.encode(s, **o) for s, o in zip(samples, settings)]
    with ThreadPoolExecutor(max_workers=8) as pool:
        for _ in range(2):
            assert list(pool.map(lambda so: ombrisk.encode(so[0], **so[1]), zip(samples, settings))) == serial
        # Decodings and progress callbacks on threads as well.
        calls = []
        runs = pool.map(
            lambda so: ombrisk.encode(so[0], progress=lambda d, t: calls.append(t), **so[1]), zip(samples, settings)
        )
        assert list(runs) == serial and len(calls) == sum(len(p) // ombrisk.RECORD for p in serial)
        decoded = list(pool.map(lambda p_o: ombrisk.decode(p_o[0], layout=p_o[1]["layout"]), zip(serial, settings)))
        assert decoded == [ombrisk.decode(p, layout=o["layout"]) for p, o in zip(serial, settings)]


def test_one_encoder_shared_by_threads_takes_one_chunk_at_a_time():
    # Threads racing on one Encoder: each call is whole, so the records are
    # those of the chunks in the order the calls got in, which the encoder
    # itself tells apart only by its carried state. With identical chunks
    # and no filter, every order gives the same records as one thread.
    chunk = sound(ombrisk.CHUNK, seed=5)
    shared = ombrisk.Encoder(effort=2)
    with ThreadPoolExecutor(max_workers=4) as pool:
        records = list(pool.map(lambda _: shared.encode_chunk(chunk), range(16)))
    one = ombrisk.Encoder(effort=2)
    expected = [one.encode_chunk(chunk) for _ in range(16)]
    assert sorted(records) == sorted(expected)
