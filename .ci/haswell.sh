#!/usr/bin/env bash
# The resampler's and the encoders' tests on a processor without AVX-512: resample_test and
# tonecast_test of an x86-64 build run under qemu-x86_64 -cpu Haswell, which offers AVX2 and not AVX-512. There the
# resampler takes its AVX2 and portable kernels, from a copy and in place, which a machine with
# AVX-512 never ships; the tests hold them to the same outputs. The portable kernels run in every
# build as well; this leg runs the plan the program itself picks on an AVX2 processor.
#
#   bash .ci/haswell.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build-clang (the clang leg's build). Each program's tests run in two
# shards side by side. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-clang}
# Each program with the tests of it that run the kernels.
programs=(resample/resample_test tonecast/tonecast_test)
filters=('*' 'AlignWave*:Encoders.*:Lengths/EncoderBuffer.*')
for program in "${programs[@]}"; do
    [ -x "$build/tests/$program" ] || { echo "haswell: no test program $build/tests/$program" >&2; exit 1; }
done
bash scripts/install_missing.sh qemu-user

work=$(mktemp -d /tmp/tonecast-haswell.XXXXXX)
trap 'rm -rf "$work"' EXIT

shards=2
failed=0
for p in "${!programs[@]}"; do
    name=$(basename "${programs[$p]}")
    pids=()
    for ((i = 0; i < shards; i++)); do
        GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i \
            qemu-x86_64 -cpu Haswell "$build/tests/${programs[$p]}" --gtest_filter="${filters[$p]}" \
            >"$work/$name.shard$i.log" 2>&1 &
        pids+=($!)
    done
    for ((i = 0; i < shards; i++)); do
        if ! wait "${pids[$i]}"; then
            failed=1
            cat "$work/$name.shard$i.log"
        fi
        grep -E '^\[  (PASSED|FAILED|SKIPPED) +\]' "$work/$name.shard$i.log" |
            sed "s/^/haswell $name shard $i: /"
    done
done
# The processor that the tests saw: AVX2 taken, AVX-512 not.
if grep -q 'ResampleVectorSine.GivesTheScalarSineBits' "$work"/resample_test.shard*.log &&
    ! grep -q 'SKIPPED.*ResampleVectorSine' "$work"/resample_test.shard*.log; then
    echo "haswell: the AVX-512 test ran: qemu did not take the Haswell processor" >&2
    failed=1
fi
exit $failed
