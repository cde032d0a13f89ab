#!/usr/bin/env python3
"""The Python module's speed goals, measured (not a test: nothing fails here
but a mismatch of bytes).

    V/bin/python bench/python_bench.py BUILD [--runs N] [--effort E]

Run with the interpreter of an environment where the module is installed
(pip install --no-build-isolation ./python). BUILD is a build folder with
ombrisk-pack and bench/encode_time (Google Benchmark present). Prints:
  1. encode of a 2 MiB sample against ombrisk_encode from C (encode_time),
     the fastest of N rounds of three each, alternating; goal: within 5%;
  2. four threads encoding four samples at once against one after another;
     goal: at most 0.4 times, on four free cores;
  3. 1000 one-chunk samples encoded in one loop against running ombrisk-pack
     on each (a temporary file in, a file out, as scripts do today); goal:
     at least 3 times faster.
"""
import argparse
import math
import os
import random
import subprocess
import sys
import tempfile
import threading
import time

import ombrisk


def sound(count, seed):
    """count signed 8-bit samples: tones and noise, different for each seed."""
    rnd = random.Random(seed)
    f1, f2 = 1 / (5 + seed % 7), 1 / (2.1 + seed % 3)
    return bytes((int(70 * math.sin(i * f1) + 30 * math.sin(i * f2)) + rnd.randint(-12, 12)) & 0xFF for i in range(count))


def fastest(fn, runs):
    best = math.inf
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def against_c(build, effort, runs, tmp):
    sample = sound(2 * 1024 * 1024, seed=1)
    path = os.path.join(tmp, "two.sam")
    with open(path, "wb") as f:
        f.write(sample)
    exe = os.path.join(build, "bench", "encode_time")
    packed = os.path.join(tmp, "two.vcs")
    py_best, c_best = math.inf, math.inf
    # Alternating rounds, each side warm within its round (three encodings,
    # the fastest kept), so both see the same load.
    for _ in range(runs):
        out = subprocess.run([exe, path, str(effort), "3", packed], check=True, capture_output=True, text=True).stdout
        c_best = min(c_best, float(out.split()[0]))
        py_best = min(py_best, fastest(lambda: ombrisk.encode(sample, effort=effort), 3))
    with open(packed, "rb") as f:
        assert f.read() == ombrisk.encode(sample, effort=effort), "the module's bytes are not the library's"
    print("1. encode of 2 MiB, effort %d: Python %.4f s, C %.4f s: %.3f times the C time (goal <= 1.05)"
          % (effort, py_best, c_best, py_best / c_best))


def threads(effort, runs):
    samples = [sound(1024 * 1024, seed=10 + k) for k in range(4)]
    serial_bytes = [ombrisk.encode(s, effort=effort) for s in samples]

    def serial():
        for s in samples:
            ombrisk.encode(s, effort=effort)

    def parallel():
        results = [None] * 4

        def job(k):
            results[k] = ombrisk.encode(samples[k], effort=effort)

        ts = [threading.Thread(target=job, args=(k,)) for k in range(4)]
        for t in ts:
            t.start()
        for t in ts:
            t.join()
        assert results == serial_bytes, "threads changed the bytes"

    s_best, p_best = math.inf, math.inf
    for _ in range(runs):
        s_best = min(s_best, fastest(serial, 1))
        p_best = min(p_best, fastest(parallel, 1))
    print("2. four 1 MiB samples, effort %d: serial %.4f s, four threads %.4f s: %.3f times (goal <= 0.4)"
          % (effort, s_best, p_best, p_best / s_best))


def many_small(build, effort, tmp):
    rnd = random.Random(5)
    samples = [sound(rnd.randint(2000, ombrisk.CHUNK), seed=100 + k) for k in range(1000)]
    start = time.perf_counter()
    mine = [ombrisk.encode(s, effort=effort) for s in samples]
    module = time.perf_counter() - start
    pack = os.path.join(build, "ombrisk-pack")
    src, dst = os.path.join(tmp, "one.sam"), os.path.join(tmp, "one.vcs")
    start = time.perf_counter()
    theirs = []
    for s in samples:
        with open(src, "wb") as f:
            f.write(s)
        subprocess.run([pack, src, "-o", dst, "-f", "-q", "--effort=%d" % effort if effort else "--classic"], check=True)
        with open(dst, "rb") as f:
            theirs.append(f.read())
    tool = time.perf_counter() - start
    assert mine == theirs, "the module's bytes are not ombrisk-pack's"
    print("3. 1000 one-chunk samples, effort %d: module %.3f s, ombrisk-pack on each %.3f s: %.1f times faster (goal >= 3)"
          % (effort, module, tool, tool / module))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("build")
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--effort", type=int, default=2)
    a = ap.parse_args()
    print("ombrisk %s (library %s), %d cores, load %s" % (ombrisk.__version__, ombrisk.library_version(),
                                                        os.cpu_count(), " ".join("%.1f" % x for x in os.getloadavg())))
    with tempfile.TemporaryDirectory() as tmp:
        against_c(a.build, a.effort, a.runs, tmp)
        threads(a.effort, a.runs)
        many_small(a.build, a.effort, tmp)


if __name__ == "__main__":
    sys.exit(main())
