#!/usr/bin/env bash
# The inputs on which the CI legs of other systems (.ci/windows.sh, .ci/arm64.sh) compare their
# tonecast's output with the x86-64 Linux program's, byte for byte:
#
#   bash .ci/conversion_inputs.sh DIR
#
# fills DIR (made when missing) with
#   - the bundled example and the conversion job's inputs (a stereo file among them, refused);
#   - one short tone in every sample format tonecast reads: 8, 16, 24 and 32-bit integer WAV and
#     AIFF, 24-bit WAVE_FORMAT_EXTENSIBLE, 32 and 64-bit float WAV and AIFF-C;
#   - an empty wave, WAV and AIFF;
#   - looped waves whose loops are no whole number of words in any encoding, so that each is
#     resampled: a loop that grows by one sample (a loop of 8n + 7 samples), by 48/47, by 8/7, a
#     tiny loop of one sample (stretched 8, 4 or 2 times), loops over more than 200000 frames,
#     loops that start off a word, and waves that go on past their loop end, which tonecast cuts
#     off before it stretches the rest (the wave shrinks before it grows).
# Signals come from sox without dither; loops are added by the Python below. Needs sox and python3.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:?usage: conversion_inputs.sh DIR}
mkdir -p "$dir"

cp examples/chime.wav tests/data/job/*.wav tests/data/job/*.aiff "$dir/"

synth() {  # synth FILE RATE SECONDS FORMAT-OPTION... -- EFFECT...
    local file=$1 rate=$2 seconds=$3
    shift 3
    local format=()
    while [[ $1 != -- ]]; do
        format+=("$1")
        shift
    done
    shift
    sox -R -D -n -r "$rate" -c 1 "${format[@]}" "$dir/$file" synth "$seconds" "$@"
}

# Every sample format, the same tone.
tone=(sine 523.25 sine amod 7 vol 0.8)
synth fmt_u8.wav 22050 0.2 -b 8 -e unsigned-integer -- "${tone[@]}"
synth fmt_s16.wav 22050 0.2 -b 16 -e signed-integer -- "${tone[@]}"
synth fmt_s24.wav 22050 0.2 -b 24 -e signed-integer -t wavpcm -- "${tone[@]}"
synth fmt_s24_extensible.wav 22050 0.2 -b 24 -e signed-integer -- "${tone[@]}"
synth fmt_s32.wav 22050 0.2 -b 32 -e signed-integer -t wavpcm -- "${tone[@]}"
synth fmt_f32.wav 22050 0.2 -b 32 -e floating-point -- "${tone[@]}"
synth fmt_f64.wav 22050 0.2 -b 64 -e floating-point -- "${tone[@]}"
synth fmt_s8.aiff 22050 0.2 -b 8 -e signed-integer -- "${tone[@]}"
synth fmt_s16.aiff 22050 0.2 -b 16 -e signed-integer -- "${tone[@]}"
synth fmt_s24.aiff 22050 0.2 -b 24 -e signed-integer -- "${tone[@]}"
synth fmt_s32.aiff 22050 0.2 -b 32 -e signed-integer -- "${tone[@]}"
synth fmt_f32.aifc 22050 0.2 -b 32 -e floating-point -- "${tone[@]}"
synth fmt_f64.aifc 22050 0.2 -b 64 -e floating-point -- "${tone[@]}"

# Looped waves (loops added below). Long ones: the resampler's threads share them.
synth sweep.wav 44100 6 -b 16 -e signed-integer -- sine 110:1760 synth 6 sine amod 5 vol 0.7
synth pluck.wav 48000 0.5 -b 16 -e signed-integer -- pluck A3 vol 0.9
synth low8.wav 11025 1 -b 8 -e unsigned-integer -- square 220 vol 0.5
synth bell.aiff 32000 1.5 -b 16 -e signed-integer -- sine 660 fade 0 1.5 1.2
synth deep24.wav 44100 0.3 -b 24 -e signed-integer -t wavpcm -- sine 440
synth grow1_s24.wav 44100 0.5 -b 24 -e signed-integer -- sine 330 sine amod 3 vol 0.9
synth ratio48_47_s32.aiff 22050 0.1 -b 32 -e signed-integer -- sine 940 vol 0.9
synth ratio8_7_f32.wav 16000 0.05 -b 32 -e floating-point -- square 2286 vol 0.7
synth tiny_s8.aiff 8000 0.05 -b 8 -e signed-integer -- sine 1000 vol 0.9
synth tiny_s16.wav 8000 0.05 -b 16 -e signed-integer -- noise vol 0.5
synth cut_f64.aifc 48000 2.5 -b 64 -e floating-point -- sine 80:2400 vol 0.8
synth cut_s16.wav 44100 5 -b 16 -e signed-integer -- pluck E2 vol 0.9

python3 - "$dir" <<'EOF'
# Loops: a WAV "smpl" chunk (loop end stored inclusive), or AIFF MARK and INST chunks (markers
# between frames, sustain loop mode 1); and the empty waves. Chunks start on even offsets.
import struct, sys
d = sys.argv[1]

def append_chunk(b, tag, body, order):
    if len(b) % 2:
        b += b"\0"
    b += tag + struct.pack(order + "I", len(body)) + body
    if len(body) % 2:
        b += b"\0"
    b[4:8] = struct.pack(order + "I", len(b) - 8)

def wav_loop(name, start, length):
    b = bytearray(open(f"{d}/{name}", "rb").read())
    end = start + length
    smpl = struct.pack("<9I", 0, 0, 0, 60, 0, 0, 0, 1, 0) + \
        struct.pack("<6I", 0, 0, start, end - 1, 0, 0)
    append_chunk(b, b"smpl", smpl, "<")
    open(f"{d}/{name}", "wb").write(b)

def aiff_loop(name, start, length):
    b = bytearray(open(f"{d}/{name}", "rb").read())
    end = start + length
    mark = struct.pack(">H", 2) + struct.pack(">hIB5s", 1, start, 5, b"begin") + \
        struct.pack(">hIB3s", 2, end, 3, b"end")
    inst = struct.pack(">6bh3h3h", 60, 0, 0, 127, 1, 127, 0, 1, 1, 2, 0, 0, 0)
    append_chunk(b, b"MARK", mark, ">")
    append_chunk(b, b"INST", inst, ">")
    open(f"{d}/{name}", "wb").write(b)

# Loop lengths modulo the word (8 IMA-ADPCM, 4 PCM8, 2 PCM16 samples) decide the stretch.
wav_loop("sweep.wav", 20011, 230037)            # 6 s: a long loop, starting off a word
wav_loop("pluck.wav", 1001, 333)
wav_loop("low8.wav", 100, 11025 - 100)          # the loop runs to the end
aiff_loop("bell.aiff", 5000, 19999)             # 8n + 7: grows by one sample
wav_loop("grow1_s24.wav", 3, 22047)             # 8n + 7 in 24 bits (extensible)
aiff_loop("ratio48_47_s32.aiff", 101, 47)       # 47 -> 48 in every encoding
wav_loop("ratio8_7_f32.wav", 13, 7)             # 7 -> 8 in every encoding, float samples
aiff_loop("tiny_s8.aiff", 37, 1)                # one sample: 8, 4 or 2 of them
wav_loop("tiny_s16.wav", 0, 1)                  # one sample, the first
aiff_loop("cut_f64.aifc", 9, 48000 - 3)         # 2.5 s of data, cut after about 1 s
wav_loop("cut_s16.wav", 70001, 140001)          # 5 s of data, cut after 4.8 s, long loop

# Empty waves: a "data" chunk, an SSND chunk without samples.
fmt = struct.pack("<HHIIHH", 1, 1, 22050, 44100, 2, 16)
wav = bytearray(b"RIFF\0\0\0\0WAVE")
append_chunk(wav, b"fmt ", fmt, "<")
append_chunk(wav, b"data", b"", "<")
open(f"{d}/empty.wav", "wb").write(wav)
rate80 = bytes.fromhex("400DAC44000000000000")  # 22050 Hz as an 80-bit extended number
aiff = bytearray(b"FORM\0\0\0\0AIFF")
append_chunk(aiff, b"COMM", struct.pack(">hIh", 1, 0, 16) + rate80, ">")
append_chunk(aiff, b"SSND", struct.pack(">II", 0, 0), ">")
open(f"{d}/empty.aiff", "wb").write(aiff)
EOF
