#!/usr/bin/env python3
"""Sound and speed of ombrisk-pack against ombrisk, sample by sample.

    bench/quality.py BUILD_DIR SAMPLE.sam [SAMPLE.sam ...] [--runs N]

For each sample: the SNR of the decoding against the raw input and the
median whole-run time of ombrisk-pack with the classic training and each
effort, in both layouts, with the filter on and off; the time as a multiple
of `ombrisk NAME -e -l -s` on the same sample; and, for reference, the SNR of
ombrisk's defaults. Prints one Markdown table per sample.
"""
import argparse, os, re, shutil, statistics, subprocess, sys, tempfile, time


def timed(cmd, cwd, runs):
    times, out = [], b""
    for _ in range(runs):
        t = time.perf_counter()
        out = subprocess.run(cmd, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, check=True).stdout
        times.append(time.perf_counter() - t)
    return statistics.median(times), out.decode()


def snr(text):
    m = re.search(r"SNR: ([-0-9.]+|inf) dB", text)
    return m.group(1) if m else "?"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("samples", nargs="+")
    ap.add_argument("--runs", type=int, default=5)
    a = ap.parse_args()
    tool = lambda name: os.path.abspath(os.path.join(a.build, name))
    for sample in a.samples:
        with tempfile.TemporaryDirectory() as tmp:
            shutil.copy(sample, os.path.join(tmp, "s.sam"))
            base, _ = timed([tool("ombrisk"), "s", "-e", "-l", "-s"], tmp, a.runs)
            subprocess.run([tool("ombrisk"), "s", "-s"], cwd=tmp, stdout=subprocess.DEVNULL, check=True)
            _, out = timed([tool("ombrisk-unpack"), "s.vce", "-q", "-f", "-c", "s.sam", "-o", "x.sap"], tmp, 1)
            print(f"\n{os.path.basename(sample)}: ombrisk's defaults {snr(out)} dB; "
                  f"`ombrisk -e -l -s` {base * 1000:.1f} ms\n")
            print("| training | layout | filter | SNR | time | x `ombrisk -e -l` |")
            print("|---|---|---|---|---|---|")
            for training in (["--classic"], ["--effort", "1"], ["--effort", "2"], ["--effort", "3"]):
                for layout in ("straight", "interleaved"):
                    for filt in ([], ["--filter"]):
                        cmd = [tool("ombrisk-pack"), "s.sam", "-q", "-f", "-c", "-o", "x.vc", "--layout", layout]
                        t, out = timed(cmd + training + filt, tmp, a.runs)
                        name = "classic" if training == ["--classic"] else "effort " + training[1]
                        print(f"| {name} | {layout} | {'on' if filt else 'off'} | {snr(out)} dB | "
                              f"{t * 1000:.1f} ms | {t / base:.2f} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
