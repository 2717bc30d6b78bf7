#!/usr/bin/env bash
# The resampler's and the encoders' tests on a processor without AVX-512: tonecast_test of an
# x86-64 build run under qemu-x86_64 -cpu Haswell, which offers AVX2 and not AVX-512. There the
# resampler takes its AVX2 and portable kernels, from a copy and in place, which a machine with
# AVX-512 never ships; the tests hold them to the same outputs. The portable kernels run in every
# build as well; this leg runs the plan the program itself picks on an AVX2 processor.
#
#   bash .ci/haswell.sh [TONECAST_TEST]
#
# TONECAST_TEST defaults to build-clang/tests/tonecast/tonecast_test (the clang leg's build). The
# tests run in two shards side by side. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

test_program=${1:-build-clang/tests/tonecast/tonecast_test}
[ -x "$test_program" ] || { echo "haswell: no test program at $test_program" >&2; exit 1; }
bash scripts/install_missing.sh qemu-user

filter='Sinc*:Round*:Resample*:Waves/Resample*:AlignWave*:Encoders.*:Lengths/EncoderBuffer.*'
work=$(mktemp -d /tmp/tonecast-haswell.XXXXXX)
trap 'rm -rf "$work"' EXIT

shards=2
pids=()
for ((i = 0; i < shards; i++)); do
    GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i \
        qemu-x86_64 -cpu Haswell "$test_program" --gtest_filter="$filter" >"$work/shard$i.log" 2>&1 &
    pids+=($!)
done
failed=0
for ((i = 0; i < shards; i++)); do
    if ! wait "${pids[$i]}"; then
        failed=1
        cat "$work/shard$i.log"
    fi
    grep -E '^\[  (PASSED|FAILED|SKIPPED) +\]' "$work/shard$i.log" | sed "s/^/haswell shard $i: /"
done
# The processor that the tests saw: AVX2 taken, AVX-512 not.
if grep -q 'ResampleVectorSine.GivesTheScalarSineBits' "$work"/shard*.log &&
    ! grep -q 'SKIPPED.*ResampleVectorSine' "$work"/shard*.log; then
    echo "haswell: the AVX-512 test ran: qemu did not take the Haswell processor" >&2
    failed=1
fi
exit $failed
