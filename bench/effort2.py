#!/usr/bin/env python3
"""Effort 2's cost against the classic tool, on music, speech and the tune.

    bench/effort2.py BUILD_DIR VOICE.sam [--runs N] [--copies N] [--before BUILD_DIR]

Makes two samples with BUILD_DIR's ombrisk-synth in a scratch folder: 368 s
of its music (a dense mix of instruments with noise and a room's
reverberation) and 46 s of its tune; VOICE.sam is a recording of speech.
For each sample it prints, as multiples of `ombrisk NAME -e -l -s` on the
same sample, what `ombrisk-pack --effort 2` costs (straight, no filter, its
defaults):

- instructions, counted by `valgrind --tool=callgrind` over one whole run
  of each on the sample itself;
- CPU time (user and system, of the child), the median of --runs rounds in
  which the classic tool and ombrisk-pack run by turns, the speech and the
  tune each repeated --copies times into one sample (8 by default, about
  6 minutes, so the processes' starting is a small part of a run) and the
  music once (it is that long already);

and the SNR of each one's decoding against the sample (ombrisk-pack's `-c`,
and ombrisk-unpack's `-c` for the classic tool's file).

--before BUILD_DIR runs that build's ombrisk-pack too, in the same rounds,
so a change is measured against the build it came from in one run; its
files are compared with BUILD_DIR's.

Needs valgrind; the samples it makes are the same on every run.
"""
import argparse, filecmp, os, re, resource, shutil, statistics, subprocess, sys, tempfile

MUSIC_SECONDS = 368
TUNE_SECONDS = 46


def cpu_time(cmd, cwd):
    """The child's user and system time, in seconds."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(cmd, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def instructions(cmd, cwd):
    out = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + cmd,
                         cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, check=True).stderr.decode()
    m = re.search(r"refs:\s+([0-9,]+)", out)
    if not m:
        sys.exit("effort2.py: no instruction count from valgrind:\n" + out)
    return int(m.group(1).replace(",", ""))


def snr(cmd, cwd):
    out = subprocess.run(cmd, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, check=True).stdout.decode()
    m = re.search(r"SNR: ([-0-9.]+|inf) dB", out)
    return m.group(1) if m else "?"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("voice")
    ap.add_argument("--runs", type=int, default=21)
    ap.add_argument("--copies", type=int, default=8)
    ap.add_argument("--before", help="another build whose effort 2 runs in the same rounds")
    a = ap.parse_args()
    if shutil.which("valgrind") is None:
        sys.exit("effort2.py: needs valgrind (Debian's valgrind) for the instruction counts")
    tool = lambda build, name: os.path.abspath(os.path.join(build, name))
    builds = {"after": a.build} if not a.before else {"before": a.before, "after": a.build}
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([tool(a.build, "ombrisk-synth"), "music.sam", str(MUSIC_SECONDS), "music"], cwd=tmp, check=True)
        subprocess.run([tool(a.build, "ombrisk-synth"), "tune.sam", str(TUNE_SECONDS), "tune"], cwd=tmp, check=True)
        shutil.copy(a.voice, os.path.join(tmp, "voice.sam"))
        samples = ["music", "voice", "tune"]
        for s in samples:  # the timed sample: the speech and the tune repeated
            data = open(os.path.join(tmp, s + ".sam"), "rb").read()
            open(os.path.join(tmp, s + "-timed.sam"), "wb").write(data * (1 if s == "music" else a.copies))
        for k in builds:
            os.mkdir(os.path.join(tmp, k))

        classic = lambda name: [tool(a.build, "ombrisk"), name, "-e", "-l", "-s"]
        pack = lambda k, name, out: [tool(builds[k], "ombrisk-pack"), name + ".sam", "-q", "-f", "-o", out]

        rows = {}
        for s in samples:
            row = rows[s] = {}
            row["classic instr"] = instructions(classic(s), tmp)
            subprocess.run(classic(s), cwd=tmp, stdout=subprocess.DEVNULL, check=True)
            row["classic snr"] = snr([tool(a.build, "ombrisk-unpack"), s + ".vcs", "-q", "-f", "-c", s + ".sam",
                                      "-o", "x.sap"], tmp)
            for k in builds:
                out = os.path.join(k, s + ".vcs")
                row[k + " instr"] = instructions(pack(k, s, out), tmp)
                row[k + " snr"] = snr(pack(k, s, out) + ["-c"], tmp)
            if a.before:
                row["same"] = filecmp.cmp(os.path.join(tmp, "before", s + ".vcs"),
                                          os.path.join(tmp, "after", s + ".vcs"), shallow=False)
        times = {(s, k): [] for s in samples for k in ["classic"] + list(builds)}
        for _ in range(a.runs):
            for s in samples:
                name = s + "-timed"
                times[(s, "classic")].append(cpu_time(classic(name), tmp))
                for k in builds:
                    times[(s, k)].append(cpu_time(pack(k, name, os.path.join(k, "timed.vcs")), tmp))

    print(f"effort 2 (`ombrisk-pack`'s defaults) over `ombrisk NAME -e -l -s`; CPU time the median of "
          f"{a.runs} alternating rounds\n")
    head = "| sample | classic SNR | classic CPU |"
    for k in builds:
        label = "" if len(builds) == 1 else f" ({k})"
        head += f" effort 2 SNR{label} | instructions{label} | CPU time{label} |"
    if a.before:
        head += " same file |"
    print(head)
    print("|" + "---|" * head.count(" |"))
    names = {"music": f"music, {MUSIC_SECONDS} s", "voice": "speech", "tune": f"tune, {TUNE_SECONDS} s"}
    worst = 0.0
    for s in samples:
        row = rows[s]
        base = statistics.median(times[(s, "classic")])
        line = f"| {names[s]} | {row['classic snr']} dB | {base * 1000:.0f} ms |"
        for k in builds:
            ratio = statistics.median(times[(s, k)]) / base
            worst = max(worst, ratio) if k == "after" else worst
            line += f" {row[k + ' snr']} dB | {row[k + ' instr'] / row['classic instr']:.2f} | {ratio:.2f} |"
        if a.before:
            line += f" {'yes' if row['same'] else 'no'} |"
        print(line)
    print(f"\nlargest CPU-time ratio of {a.build}: {worst:.2f} (goal: 1.8 at most)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
