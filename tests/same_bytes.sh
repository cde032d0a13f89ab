#!/usr/bin/env bash
# Runs the tools of two builds on the same inputs and option sets and checks
# that they write the same bytes: every file, standard output and the exit
# status. The second build may run under an emulator, given as the rest of
# the line:
#
#   tests/same_bytes.sh build build-arm qemu-aarch64 -L /usr/aarch64-linux-gnu
#   tests/same_bytes.sh build build qemu-x86_64 -cpu Nehalem
#   tests/same_bytes.sh build build-windows wine
#
# Each folder holds ombrisk, ombrisk-pack and ombrisk-unpack (or the same
# with .exe); the inputs are made by the first one's ombrisk-synth.
set -euo pipefail
if [ $# -lt 2 ]; then
    echo "usage: $0 REFERENCE_DIR OTHER_DIR [RUNNER...]" >&2
    exit 2
fi
ref=$(cd "$1" && pwd)
other=$(cd "$2" && pwd)
shift 2
runner=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/inputs"
cd "$work/inputs"
"$ref/ombrisk-synth" tune.sam 4 tune
"$ref/ombrisk-synth" noise.sam 2 noise
# A full-scale square wave, and a short sample whose one chunk is mostly the
# zero completion.
awk 'BEGIN { for (i = 0; i < 70000; i++) printf "%c", (int(i / 37) % 2) ? 127 : 128 }' > square.sam
head -c 1000 tune.sam > short.sam

failures=0
# check TOOL ARGS...: each build's tool in a fresh copy of the inputs.
check() {
    local tool=$1
    shift
    for side in ref other; do
        rm -rf "${work:?}/$side"
        cp -r "$work/inputs" "$work/$side"
        local bin=("$ref/$tool")
        if [ $side = other ]; then
            bin=("${runner[@]}" "$other/$tool")
            [ -e "$other/$tool.exe" ] && bin=("${runner[@]}" "$other/$tool.exe")
        fi
        (
            cd "$work/$side"
            set +e
            "${bin[@]}" "$@" >stdout 2>/dev/null </dev/null
            echo $? >status
        )
    done
    if diff -r "$work/ref" "$work/other" >/dev/null; then
        echo "same: $tool $*"
    else
        echo "DIFFERENT: $tool $*"
        diff -rq "$work/ref" "$work/other" | head -5 || true
        failures=$((failures + 1))
    fi
}

for name in tune noise square short; do
    for opts in "" "-e" "-l" "-e -l"; do
        # shellcheck disable=SC2086
        check ombrisk $name $opts
    done
    for opts in "" "--effort=1" "--effort=3 --layout=interleaved" "--classic --filter" "--layout=interleaved --filter"; do
        # shellcheck disable=SC2086
        check ombrisk-pack $name.sam -q -c --sap=$name.sap $opts
    done
done
# Resampled, where both builds can: libsoxr runs its plain engine on one
# thread, so the rounding to 8 bits cannot depend on the processor.
resamples() { (cd "$work/inputs" && "$@" short.sam -q --rate=22050 --resample=8000 -o /dev/null </dev/null 2>/dev/null); }
if resamples "$ref/ombrisk-pack" && resamples "${runner[@]}" "$other/ombrisk-pack"; then
    for name in tune noise; do
        check ombrisk-pack $name.sam -q -c --rate=22050 --resample=8000 --wav=$name-8k.wav
        check ombrisk-pack $name.sam -q -c --rate=22050 --resample=48000 --gain=3.5
        check ombrisk-pack $name.sam -q -c --rate=22050 --resample=11025 --normalize
    done
else
    echo "skipped: resampling (a build without libsoxr)"
fi
# The decoder on a packed file of each layout.
"$ref/ombrisk" tune >/dev/null
"$ref/ombrisk" tune -e >/dev/null
check ombrisk-unpack tune.vce -f -c tune.sam -w 22050
check ombrisk-unpack tune.vcs -f -c tune.sam
# Packed and decoded bytes on standard output: a stream in text mode, or a
# byte written differently, shows here.
check ombrisk-pack noise.sam -q -o -
check ombrisk-pack tune.sam -q --wav=- -o tune.out
check ombrisk-unpack tune.vcs -q -o -
check ombrisk-unpack tune.vce -q -w 8000 -o -

if [ $failures -ne 0 ]; then
    echo "$failures runs wrote different bytes"
    exit 1
fi
echo "every run wrote the same bytes"
