#!/usr/bin/env python3
"""One long recording on many cores: ombrisk-pack -j N against -j 1.

    bench/threads.py OMBRISK_PACK SAMPLE.sam [--jobs 8] [--runs 5] [--mb 20]
                     [--pipe-mib 1024] [--opts "--effort=2"]

Builds a sample of --mb megabytes from SAMPLE (copies of it one after the
other, each at a slightly different level, so that no two chunks are alike),
packs it with -j 1 and -j N in turn, --runs times each, checks that both
write the same bytes, and prints the median times and their ratio (goal: 5
or more at -j 8 with 8 free cores). Then feeds --pipe-mib MiB through a pipe
into -j N (standard input to standard output) and prints its time and peak
resident memory (goal: under 64 MB, whatever the length).
"""
import argparse, os, statistics, subprocess, sys, tempfile, time


def levels(sample, copies):
    """copies of sample, copy c scaled by a factor of its own."""
    parts = []
    for c in range(copies):
        f = 1.0 - 0.02 * (c % 16)  # a sample's bytes are signed
        table = bytes(((round((b - 256 if b > 127 else b) * f)) & 255) for b in range(256))
        parts.append(sample.translate(table))
    return b"".join(parts)


def timed(cmd, **kw):
    t = time.perf_counter()
    subprocess.run(cmd, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, **kw)
    return time.perf_counter() - t


def piped(tool, jobs, opts, block, mib):
    """Time and peak RSS (kB) of -j jobs packing mib MiB from a pipe: the
    block written again and again."""
    p = subprocess.Popen([tool, "-", "-o", "-", "-q", "-j", str(jobs)] + opts, stdin=subprocess.PIPE,
                         stdout=subprocess.DEVNULL)
    t = time.perf_counter()
    left = mib << 20
    while left > 0:
        piece = block[: min(left, len(block))]
        p.stdin.write(piece)
        left -= len(piece)
    # The tool's own peak, read while its input is still open (the peak
    # wait4 gives counts the Python process it was forked from).
    peak = 0
    with open(f"/proc/{p.pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                peak = int(line.split()[1])
    p.stdin.close()
    if p.wait() != 0:
        sys.exit(f"{tool} from a pipe: exit status {p.returncode}")
    return time.perf_counter() - t, peak


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tool")
    ap.add_argument("sample")
    ap.add_argument("--jobs", type=int, default=8)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--mb", type=float, default=20)
    ap.add_argument("--pipe-mib", type=int, default=1024)
    ap.add_argument("--opts", default="", help="options for every run, as one word")
    a = ap.parse_args()
    opts = a.opts.split()
    with open(a.sample, "rb") as f:
        sample = f.read()
    size = int(a.mb * 1e6)
    big = levels(sample, size // len(sample) + 1)[:size]
    print(f"load average before: {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "long.sam")
        with open(src, "wb") as f:
            f.write(big)
        times = {1: [], a.jobs: []}
        outs = {}
        for r in range(a.runs):
            for j in (1, a.jobs) if r % 2 == 0 else (a.jobs, 1):
                out = os.path.join(tmp, f"j{j}.vcs")
                times[j].append(timed([a.tool, src, "-q", "-f", "-o", out, "-j", str(j)] + opts))
                with open(out, "rb") as f:
                    outs[j] = f.read()
        if outs[1] != outs[a.jobs]:
            sys.exit(f"-j {a.jobs} wrote other bytes than -j 1")
    one, many = statistics.median(times[1]), statistics.median(times[a.jobs])
    print(f"{size / 1e6:.0f} MB sample, {a.runs} runs each, alternating: -j 1 {one:.2f} s, -j {a.jobs} {many:.2f} s, "
          f"{one / many:.2f} times as fast (goal: 5 at -j 8), same bytes")
    if a.pipe_mib > 0:
        t, rss = piped(a.tool, a.jobs, opts, big, a.pipe_mib)
        print(f"{a.pipe_mib} MiB from a pipe, -j {a.jobs}: {t:.1f} s ({a.pipe_mib / t:.0f} MiB/s), "
              f"peak resident {rss / 1024:.1f} MiB (goal: under 64 MB)")
    print(f"load average after: {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
