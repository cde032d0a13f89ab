#!/usr/bin/env python3
"""Whole-run speed of the fast search against the plain loop.

    bench/compare.py PLAIN_TOOL FAST_TOOL SAMPLE.sam [--runs N] [--opts "-e -l"]

Runs both tools on the sample in a scratch folder, alternating, checks that
they print and write the same bytes, and prints the median times, the ratio
and the fast tool's throughput in MB/s of input.
"""
import argparse, filecmp, os, shutil, statistics, subprocess, sys, tempfile, time

def run(tool, base, opts, cwd):
    t = time.perf_counter()
    out = subprocess.run([tool, base] + opts, cwd=cwd, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, check=True).stdout
    return time.perf_counter() - t, out

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("plain"); ap.add_argument("fast"); ap.add_argument("sample")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--opts", default="", help="options for both tools, as one word")
    a = ap.parse_args()
    a.opts = a.opts.split()
    size = os.path.getsize(a.sample)
    with tempfile.TemporaryDirectory() as tmp:
        dirs = {k: os.path.join(tmp, k) for k in ("plain", "fast")}
        for d in dirs.values():
            os.mkdir(d)
            shutil.copy(a.sample, os.path.join(d, "s.sam"))
        times = {"plain": [], "fast": []}
        outs = {}
        for _ in range(a.runs):
            for k, tool in (("plain", a.plain), ("fast", a.fast)):
                t, outs[k] = run(os.path.abspath(tool), "s", a.opts, dirs[k])
                times[k].append(t)
        same = outs["plain"] == outs["fast"] and all(
            filecmp.cmp(os.path.join(dirs["plain"], f), os.path.join(dirs["fast"], f), shallow=False)
            for f in os.listdir(dirs["plain"]))
    p, f = statistics.median(times["plain"]), statistics.median(times["fast"])
    print(f"{os.path.basename(a.sample)} {' '.join(a.opts) or '(defaults)'}: plain {p*1000:.1f} ms, "
          f"fast {f*1000:.1f} ms, ratio {p/f:.1f}, fast {size/f/1e6:.1f} MB/s, "
          f"output {'identical' if same else 'DIFFERENT'}")
    return 0 if same else 1

if __name__ == "__main__":
    sys.exit(main())
