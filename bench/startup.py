#!/usr/bin/env python3
"""What a small file costs: ombrisk-pack against ombrisk on one 1000-sample file.

    bench/startup.py BUILD_DIR [--runs N] [--samples N]

A batch of small files is paced by what a run costs before and after its one
chunk: start-up, the outputs set up, the exit. Runs `ombrisk NAME` and
`ombrisk-pack -q -f NAME.sam` (the default effort) in turn, each in a scratch
folder of its own, and prints the median wall time of each, the median of the
pairs' ratios (pairing keeps the ratio fair when the machine's pace drifts),
and the static storage of both companion tools (a table of buffers that a
run does not need costs address space and start-up). The goal: a ratio of 1.5
or less, and under 256 KiB of static storage for ombrisk-unpack.
"""
import argparse, os, random, shutil, statistics, subprocess, sys, tempfile, time


def timed(args, cwd):
    t = time.perf_counter()
    subprocess.run(args, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - t


def static_storage(tool):
    """The bytes of .data and .bss, as the binutils `size` counts them; None without it."""
    if shutil.which("size") is None:
        return None
    out = subprocess.run(["size", tool], stdout=subprocess.PIPE, text=True, check=True).stdout.splitlines()
    fields = out[1].split()
    return int(fields[1]) + int(fields[2])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--runs", type=int, default=41)
    ap.add_argument("--samples", type=int, default=1000)
    a = ap.parse_args()
    classic = os.path.abspath(os.path.join(a.build, "ombrisk"))
    pack = os.path.abspath(os.path.join(a.build, "ombrisk-pack"))
    unpack = os.path.abspath(os.path.join(a.build, "ombrisk-unpack"))
    rng = random.Random(1)
    sample = bytes(rng.randrange(256) for _ in range(a.samples))
    with tempfile.TemporaryDirectory() as tmp:
        dirs = {k: os.path.join(tmp, k) for k in ("classic", "pack")}
        for d in dirs.values():
            os.mkdir(d)
            with open(os.path.join(d, "s.sam"), "wb") as f:
                f.write(sample)
        commands = {"classic": [classic, "s"], "pack": [pack, "-q", "-f", "s.sam"]}
        for k in commands:  # a warm-up each: the page cache, the loader
            timed(commands[k], dirs[k])
        times = {"classic": [], "pack": []}
        for _ in range(a.runs):
            for k in ("classic", "pack"):
                times[k].append(timed(commands[k], dirs[k]))
    ratios = [p / c for p, c in zip(times["pack"], times["classic"])]
    c, p, r = statistics.median(times["classic"]), statistics.median(times["pack"]), statistics.median(ratios)
    print(f"{a.samples} samples, {a.runs} pairs: ombrisk {c * 1000:.2f} ms, ombrisk-pack {p * 1000:.2f} ms, "
          f"ratio {r:.2f} (goal 1.5 or less)")
    for tool in (pack, unpack):
        size = static_storage(tool)
        if size is not None:
            print(f"{os.path.basename(tool)}: {size / 1024:.0f} KiB of static storage")
    return 0


if __name__ == "__main__":
    sys.exit(main())
