#!/usr/bin/env bash
# How much better --best sounds than the standard IMA-ADPCM coder, and what it costs.
#
# It makes a corpus of 16 short mono 16-bit sounds (0.3 to 3 s, at 22,050 and 32,000 Hz) with sox:
# speech (alsa-utils' voice prompts, lbreakout2-data's voice, espeak-ng), game sound effects
# (lbreakout2-data, chromium-bsu-data: explosions, a shot, metal, a power-up), game music
# (chromium-bsu-data) and three synthetic cases (a -40 dB 200 Hz sine, -6 dB white noise,
# full-scale noise after half a second of silence). Each is converted by tonecast with -a and
# with --best, decoded by klnginfo -w, and measured against its input:
#
#     SNR = 10 log10(sum x^2 / sum (x - y)^2) over the input's samples x, y decoded.
#
# The table gives each file's SNR with both coders, the gain, and each conversion's CPU time
# (user + system; the machine may be shared), then the means. A second table converts 60 s of the
# corpus' sounds, one after another, at 22,050 and 48,000 Hz with both coders: the speed as a
# multiple of real time on one core (the search runs on one thread).
#
# It is a benchmark, not a test: it fails only when a tool or a package is missing or a command
# fails, never on a figure.
#
# Usage: bench/quality.sh [--tonecast PATH] [--klnginfo PATH] [--dir DIR] [--no-speed] [--keep]
# The data packages: scripts/install_missing.sh tests bench
set -eu
export LC_ALL=C

ROOT=$(cd "$(dirname "$0")/.." && pwd)
TONECAST=""
KLNGINFO=""
PARENT=""
SPEED=1
KEEP=0

usage() {
    cat <<EOF
Usage: bench/quality.sh [options]
  --tonecast PATH   the tonecast program (default: build it in Release into build-bench/)
  --klnginfo PATH   the klnginfo program that decodes (default: the same, from build-bench/)
  --dir DIR         where the temporary folder goes (default /dev/shm, else \$TMPDIR or /tmp)
  --no-speed        only the corpus table, not the 60 s speed runs
  --keep            keep the temporary folder with the corpus and the outputs
  -h, --help        this text
EOF
}

while [ $# -gt 0 ]; do
    case $1 in
        --tonecast | --klnginfo | --dir)
            [ $# -ge 2 ] || { echo "quality.sh: $1 needs a value" >&2; exit 2; }
            case $1 in
                --tonecast) TONECAST=$2 ;;
                --klnginfo) KLNGINFO=$2 ;;
                --dir) PARENT=$2 ;;
            esac
            shift 2
            ;;
        --no-speed) SPEED=0; shift ;;
        --keep) KEEP=1; shift ;;
        -h | --help) usage; exit 0 ;;
        *) echo "quality.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    esac
done

# ---- tools and data, all checked before anything runs ------------------------------------------
GAMES=/usr/share/games
SPEECH=/usr/share/sounds/alsa
missing=""
need() {  # need COMMAND DEBIAN-PACKAGE
    command -v "$1" >/dev/null 2>&1 || missing="$missing $1 (package $2)"
}
need sox sox
need espeak-ng espeak-ng
need python3 python3
need cmake cmake
[ -f "$GAMES/lbreakout2/sounds/exp.wav" ] || missing="$missing lbreakout2's sounds (package lbreakout2-data)"
[ -f "$GAMES/chromium-bsu/wav/boom.wav" ] || missing="$missing chromium-bsu's sounds (package chromium-bsu-data)"
[ -f "$SPEECH/Front_Center.wav" ] || missing="$missing the voice prompts (package alsa-utils)"
if [ -n "$missing" ]; then
    echo "quality.sh: missing:$missing" >&2
    echo "  on Debian: scripts/install_missing.sh tests bench" >&2
    exit 2
fi

build_bench() {  # build_bench TARGET: into build-bench/, in Release
    echo "Building $1 in Release into build-bench/ ..."
    generator=()
    command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
    cmake -S "$ROOT" -B "$ROOT/build-bench" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
        -DTONECAST_TESTS=OFF -DTONECAST_BENCH=OFF >/dev/null
    cmake --build "$ROOT/build-bench" --target "$1" >/dev/null
}
if [ -z "$TONECAST" ]; then
    TONECAST=$ROOT/build-bench/src/tonecast/tonecast
    [ -x "$TONECAST" ] || build_bench tonecast
fi
if [ -z "$KLNGINFO" ]; then
    KLNGINFO=$ROOT/build-bench/src/klnginfo/klnginfo
    [ -x "$KLNGINFO" ] || build_bench klnginfo
fi
for program in "$TONECAST" "$KLNGINFO"; do
    [ -x "$program" ] || { echo "quality.sh: no program at $program" >&2; exit 2; }
done

if [ -z "$PARENT" ]; then
    if [ -d /dev/shm ] && [ -w /dev/shm ]; then PARENT=/dev/shm; else PARENT=${TMPDIR:-/tmp}; fi
fi
WORK=$(mktemp -d "$PARENT/tonecast-quality.XXXXXX")
cleanup() {
    if [ "$KEEP" = 1 ]; then echo "kept $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT
mkdir -p "$WORK/corpus" "$WORK/out"

# ---- the corpus ---------------------------------------------------------------------------------
# sox -R: the same noise on every run; -D: no dither, the samples depend on nothing else.
from() {  # from NAME RATE SOURCE [EFFECT...]: mono 16-bit at RATE
    local name=$1 rate=$2 source=$3
    shift 3
    sox -R -D "$source" -r "$rate" -c 1 -b 16 -e signed "$WORK/corpus/$name.wav" "$@" 2>/dev/null
}
synth() {  # synth NAME RATE EFFECT...
    local name=$1 rate=$2
    shift 2
    sox -R -D -n -r "$rate" -c 1 -b 16 -e signed "$WORK/corpus/$name.wav" "$@"
}
espeak-ng -w "$WORK/espeak.wav" "Press start to play. Game over."
from speech_front_center 22050 "$SPEECH/Front_Center.wav"
from speech_rear_left 32000 "$SPEECH/Rear_Left.wav"
from speech_excellent 32000 "$GAMES/lbreakout2/sounds/excellent.wav"
from speech_wontgiveup 22050 "$GAMES/lbreakout2/sounds/wontgiveup.wav"
from speech_espeak 22050 "$WORK/espeak.wav"
from fx_exp 22050 "$GAMES/lbreakout2/sounds/exp.wav"
from fx_metal 32000 "$GAMES/lbreakout2/sounds/metal.wav"
from fx_shot 22050 "$GAMES/lbreakout2/sounds/shot.wav"
from fx_explo_big 32000 "$GAMES/chromium-bsu/wav/exploBig.wav"
from fx_power 22050 "$GAMES/chromium-bsu/wav/power.wav"
from fx_boom 32000 "$GAMES/chromium-bsu/wav/boom.wav"
from music_menu 22050 "$GAMES/chromium-bsu/wav/music_menu.wav" trim 0 3
from music_game 32000 "$GAMES/chromium-bsu/wav/music_game.wav" trim 1 2
synth synth_sine_-40dB 22050 synth 1 sine 200 vol -40dB
synth synth_noise_-6dB 32000 synth 1 whitenoise vol -6dB
synth synth_hit 22050 synth 0.5 whitenoise pad 0.5 0

# ---- conversions --------------------------------------------------------------------------------
cpu_seconds() {  # cpu_seconds FILE COMMAND...: runs it, writes its user + system seconds to FILE
    python3 - "$@" <<'EOF'
import os, subprocess, sys
# wait4: the usage of this one child (python3 may itself run under a launcher's shell).
child = subprocess.Popen(sys.argv[2:], stdout=subprocess.DEVNULL)
_, status, usage = os.wait4(child.pid, 0)
if status != 0:
    sys.exit(f"quality.sh: {' '.join(sys.argv[2:])} failed")
with open(sys.argv[1], "w") as f:
    f.write(f"{usage.ru_utime + usage.ru_stime:.4f}\n")
EOF
}
convert() {  # convert INPUT.wav OUTPUT-STEM OPTION: the .klng, its decoding and the CPU time
    cpu_seconds "$2.cpu" "$TONECAST" "$3" -o "$2.klng" "$1"
    "$KLNGINFO" -w "$2.wav" "$2.klng" >/dev/null
}
for input in "$WORK"/corpus/*.wav; do
    name=$(basename "$input" .wav)
    convert "$input" "$WORK/out/$name.standard" -a
    convert "$input" "$WORK/out/$name.best" --best
done

# ---- the table ----------------------------------------------------------------------------------
# CPU times on a shared machine still move with its load: the load average goes with them.
load_average() { cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown; }
echo "load average after the conversions: $(load_average)"
python3 - "$WORK" <<'EOF'
import math, os, sys, wave
from array import array

work = sys.argv[1]

def samples(path):
    with wave.open(path, "rb") as w:
        assert w.getnchannels() == 1 and w.getsampwidth() == 2
        a = array("h")
        a.frombytes(w.readframes(w.getnframes()))
        if sys.byteorder == "big":
            a.byteswap()
        return a, w.getframerate()

def snr(x, y):
    signal = sum(v * v for v in x)
    noise = sum((a - b) ** 2 for a, b in zip(x, y))
    return 10 * math.log10(signal / noise) if noise else float("inf")

def seconds(path):
    with open(path) as f:
        return float(f.read())

rows = []
for name in sorted(f[:-4] for f in os.listdir(os.path.join(work, "corpus"))):
    x, rate = samples(os.path.join(work, "corpus", name + ".wav"))
    row = [name, rate, len(x) / rate]
    for coder in ("standard", "best"):
        y, _ = samples(os.path.join(work, "out", f"{name}.{coder}.wav"))
        assert len(y) >= len(x)
        row += [snr(x, y[: len(x)]), seconds(os.path.join(work, "out", f"{name}.{coder}.cpu"))]
    rows.append(row)

print(f"{'file':<22} {'rate':>6} {'s':>5} | {'standard dB':>11} {'cpu s':>6} | "
      f"{'--best dB':>9} {'cpu s':>6} | {'gain dB':>7}")
for name, rate, length, s_snr, s_cpu, b_snr, b_cpu in rows:
    print(f"{name:<22} {rate:>6} {length:>5.2f} | {s_snr:>11.2f} {s_cpu:>6.2f} | "
          f"{b_snr:>9.2f} {b_cpu:>6.2f} | {b_snr - s_snr:>+7.2f}")
n = len(rows)
mean = lambda i: sum(r[i] for r in rows) / n
gains = [r[5] - r[3] for r in rows]
worst = min(range(n), key=lambda i: gains[i])
print(f"{'mean of ' + str(n):<22} {'':>6} {mean(2) * n:>5.1f} | {mean(3):>11.2f} {mean(4) * n:>6.2f} | "
      f"{mean(5):>9.2f} {mean(6) * n:>6.2f} | {mean(5) - mean(3):>+7.2f}")
print(f"least gain: {gains[worst]:+.2f} dB ({rows[worst][0]}); "
      f"most: {max(gains):+.2f} dB; files below standard + 1 dB: "
      f"{sum(1 for g in gains if g < 1)}")
print("(time columns: per file; the mean row's: the sums)")
EOF

# ---- speed --------------------------------------------------------------------------------------
[ "$SPEED" = 1 ] || exit 0
echo
echo "60 s of the corpus' sounds one after another, CPU seconds (user + system);" \
    "load average before: $(load_average)"
printf '%-8s | %-18s | %-18s\n' "rate" "-a (x real time)" "--best (x real time)"
for rate in 22050 48000; do
    parts=()
    for input in "$WORK"/corpus/*.wav; do
        parts+=("$WORK/out/part_${rate}_$(basename "$input")")
        sox -R -D "$input" -r "$rate" "${parts[-1]}" 2>/dev/null
    done
    sox "${parts[@]}" "$WORK/long_$rate.wav" repeat 2 trim 0 60
    cpu_seconds "$WORK/out/long_$rate.standard.cpu" "$TONECAST" -a -o "$WORK/out/long.klng" \
        "$WORK/long_$rate.wav"
    cpu_seconds "$WORK/out/long_$rate.best.cpu" "$TONECAST" --best -o "$WORK/out/long.klng" \
        "$WORK/long_$rate.wav"
    s=$(cat "$WORK/out/long_$rate.standard.cpu")
    b=$(cat "$WORK/out/long_$rate.best.cpu")
    awk -v r="$rate" -v s="$s" -v b="$b" 'BEGIN {
        printf "%-8s | %6.3f s (%5.0fx) | %6.3f s (%5.1fx)\n", r, s, 60 / (s + 1e-9), b, 60 / b }'
done
echo "load average after: $(load_average)"
