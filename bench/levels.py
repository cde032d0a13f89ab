#!/usr/bin/env python3
"""Speed of each level of kernels, whole runs against the plain loop.

    bench/levels.py BUILD_DIR PLAIN_BUILD_DIR SAMPLE.sam [SAMPLE.sam ...] [--runs N]

PLAIN_BUILD_DIR is a build of the plain loop alone at -O2, the yardstick:

    cmake -S . -B build-plain -DOMBRISK_PLAIN_SEARCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build build-plain --target ombrisk

For each sample, in both layouts (`ombrisk NAME -s`, then with -e), the
median processor time (user + system) of the yardstick and of BUILD_DIR's
ombrisk with OMBRISK_SIMD set to each level, the runs alternating so that a
drift in the machine's speed touches both alike; then ombrisk-pack's
defaults on each level. Levels the processor lacks fall back to the best it
has, so a run on such a processor repeats a figure. Prints a Markdown table.
"""
import argparse, os, platform, shutil, statistics, subprocess, sys, tempfile


def cpu_seconds(cmd, cwd, env):
    proc = subprocess.Popen(cmd, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    if status != 0:
        sys.exit(f"failed: {' '.join(cmd)}")
    return usage.ru_utime + usage.ru_stime


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("plain_build")
    ap.add_argument("samples", nargs="+")
    ap.add_argument("--runs", type=int, default=5)
    a = ap.parse_args()
    levels = ["plain", "neon"] if platform.machine() == "aarch64" else ["plain", "sse", "avx2"]
    tool = os.path.abspath(os.path.join(a.build, "ombrisk"))
    pack = os.path.abspath(os.path.join(a.build, "ombrisk-pack"))
    yardstick = os.path.abspath(os.path.join(a.plain_build, "ombrisk"))
    header = " | ".join(f"{lv}: ms (x)" for lv in levels)
    print(f"| sample | run | plain loop at -O2: ms | {header} |")
    print("|---|---|---|" + "---|" * len(levels))
    for sample in a.samples:
        with tempfile.TemporaryDirectory() as tmp:
            shutil.copy(sample, os.path.join(tmp, "s.sam"))
            name = os.path.basename(sample)
            for label, args in (("ombrisk, interleaved", ["s", "-s"]), ("ombrisk -e, straight", ["s", "-s", "-e"])):
                base, times = [], {lv: [] for lv in levels}
                for _ in range(a.runs):
                    base.append(cpu_seconds([yardstick] + args, tmp, os.environ))
                    for lv in levels:
                        times[lv].append(cpu_seconds([tool] + args, tmp, dict(os.environ, OMBRISK_SIMD=lv)))
                b = statistics.median(base)
                cells = " | ".join(f"{statistics.median(times[lv]) * 1000:.0f} ({b / statistics.median(times[lv]):.0f})"
                                   for lv in levels)
                print(f"| {name} | {label} | {b * 1000:.0f} | {cells} |")
            times = {lv: [] for lv in levels}
            for _ in range(a.runs):
                for lv in levels:
                    cmd = [pack, "s.sam", "-q", "-f", "-o", "x.vcs"]
                    times[lv].append(cpu_seconds(cmd, tmp, dict(os.environ, OMBRISK_SIMD=lv)))
            cells = " | ".join(f"{statistics.median(times[lv]) * 1000:.0f}" for lv in levels)
            print(f"| {name} | ombrisk-pack | | {cells} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
