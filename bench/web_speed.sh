#!/usr/bin/env bash
# How fast the page converts, in headless Chromium on one thread (the page's worker): the time from
# window.tonecast.convert(bytes, name, 'adpcm') to its answer, as a script on the page sees it
# (the bytes' trip to the worker and back included), on inputs made here with sox, the same kind
# as bench/compare.sh's: mono 16-bit 48 kHz noise with two tones,
#   loop_5   5 s with a loop from sample 1000 to the end, 240,003 samples: not whole 8-sample
#            words, so the whole wave is resampled (the goal: at most 100 ms);
#   plain_60 60 s without a loop (no resampling);
#   loop_60  60 s, 2,880,003 samples, loop from sample 1000: resampled (the goal: at most 0.6 s).
# Then each build is opened anew in a fresh tab --fresh times (3 by default) and loop_60 converted
# there first thing: a person's first conversion after opening the page (the row "first").
# Before and after the page's rounds it times the divisions loop_60 cannot do without, alone
# (bench/web/division_floor.cpp, built with em++ and run with node on the same processor): the
# floor under loop_60, which shows how fast the processor runs at the moment, since a shared
# machine's speed changes from hour to hour.
# Several builds of the page may be given: each runs in a tab of its own, and the rounds
# alternate between them, so that a loaded machine slows them alike. Each job's output bytes
# must be the same in every build. It is a benchmark, not a test: it fails only when something
# does not run.
#
#   bench/web_speed.sh [--reps N] [--fresh N] [PAGE_DIR...]      (default: build-web/web, built when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
reps=7
fresh=3
while [[ ${1:-} == --reps || ${1:-} == --fresh ]]; do
    if [[ $1 == --reps ]]; then reps=$2; else fresh=$2; fi
    shift 2
done
pages=("$@")
if ((${#pages[@]} == 0)); then
    pages=(build-web/web)
    [[ -s build-web/web/worker-script.js ]] || cmake --workflow --preset web >/dev/null
fi
[[ -d tests/web/node_modules/playwright-core ]] ||
    (cd tests/web && npm ci --no-audit --no-fund --loglevel=error)

work=$(mktemp -d /tmp/tonecast-web-speed.XXXXXX)
trap 'rm -rf "$work"' EXIT
rate=48000
make_input() {  # make_input NAME SECONDS LOOP_START (none: no loop)
    local frames=$(($2 * rate + 3))
    sox -R -n -r $rate -b 16 -c 1 "$work/$1.wav" synth "${frames}s" whitenoise \
        synth sine mix 440 synth sine mix 1234.5 gain -n -3
    [[ $3 == none ]] && return
    # A "smpl" chunk with one forward loop from START to the last frame (its last sample,
    # inclusive).
    python3 - "$work/$1.wav" "$3" <<'PY'
import struct, sys
path, start = sys.argv[1], int(sys.argv[2])
b = bytearray(open(path, "rb").read())
frames = (len(b) - 44) // 2  # sox writes a 44-byte header before the samples
smpl = struct.pack("<9I", 0, 0, round(1e9 / 48000), 60, 0, 0, 0, 1, 0)
smpl += struct.pack("<6I", 0, 0, start, frames - 1, 0, 0)
b += b"smpl" + struct.pack("<I", len(smpl)) + smpl
struct.pack_into("<I", b, 4, len(b) - 8)
open(path, "wb").write(b)
PY
}
make_input loop_5 5 1000
make_input plain_60 60 none
make_input loop_60 60 1000
# Debian's emscripten finds its JavaScript modules there (the web preset sets the same).
NODE_PATH=/usr/share/nodejs em++ -O3 -msimd128 bench/web/division_floor.cpp -o "$work/floor.js"
floor() {
    local runs=()
    for _ in 1 2 3; do runs+=("$(node --no-experimental-fetch "$work/floor.js" | cut -d' ' -f1)"); done
    echo "the divisions alone, $1 (ms, three runs): ${runs[*]}"
}
floor before
node bench/web/speed.js "$reps" "$fresh" "$work" loop_5.wav plain_60.wav loop_60.wav -- "${pages[@]}"
floor after
