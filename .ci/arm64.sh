#!/usr/bin/env bash
# The ARM64 leg of continuous integration: cross compiles the project for 64-bit ARM Linux with
# GCC (preset "arm64", folder build-arm64), runs the unit test programs under qemu-aarch64, and
# checks that the ARM64 tonecast writes the same bytes and messages as the x86-64 one, in all
# three encodings, on the inputs of .ci/conversion_inputs.sh, and with the searching IMA-ADPCM
# coder (--best) on those of them that are short; klnginfo's reports of the outputs must agree as
# well.
#
#   bash .ci/arm64.sh [X86_TONECAST]
#
# X86_TONECAST defaults to build/src/tonecast/tonecast; klnginfo is taken from the same build
# (src/klnginfo/klnginfo). Missing x86-64 programs are built with the preset "default".
# Installs the cross compiler and qemu when they are absent. Exits non-zero on any failure.
#
# Not run here: the tests that start the built tonecast or klnginfo as a process (program_test,
# klnginfo_test, platform_test's Program suite). qemu runs one ARM program, but the processes it
# starts go to the kernel, which runs no ARM program without a binfmt handler; the comparison
# below runs both programs on every input instead. No test size is reduced: the unit tests run
# at full size under qemu.
set -euo pipefail
cd "$(dirname "$0")/.."

source .ci/leg_log.sh arm64

# --- Tools ------------------------------------------------------------------------------------
bash scripts/install_missing.sh g++-aarch64-linux-gnu qemu-user googletest cmake ninja-build sox \
    python3

work=$(mktemp -d /tmp/tonecast-arm64.XXXXXX)
trap 'rm -rf "$work"' EXIT

# --- Build --------------------------------------------------------------------------------------
# The programs, the unit test programs and the fuzz corpus replays; not the test programs that
# cannot run here.
not_here=(program_test klnginfo_test)
log "cross compiling (preset arm64)"
cmake --preset arm64 >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail configure; }
tests=()
while read -r path; do
    name=$(basename "$path")
    [[ " ${not_here[*]} " == *" $name "* ]] || tests+=("$path")
done < <(ninja -C build-arm64 -t targets all |
    sed -n 's/^\(\(tests\|fuzz\)\/[^:]*\): CXX_EXECUTABLE_LINKER.*/\1/p')
((${#tests[@]} > 0)) || fail "no test programs in build-arm64"
targets=(tonecast klnginfo)
for path in "${tests[@]}"; do targets+=("$(basename "$path")"); done
nice -n 10 cmake --build --preset arm64 -j 2 --target "${targets[@]}" >"$work/build.log" 2>&1 ||
    { cat "$work/build.log"; fail build; }
arm_tonecast=$PWD/build-arm64/src/tonecast/tonecast
arm_klnginfo=$PWD/build-arm64/src/klnginfo/klnginfo
for exe in "$arm_tonecast" "$arm_klnginfo"; do
    # Statically linked, as on x86-64: a program that asks for a loader needs the target's.
    if aarch64-linux-gnu-readelf -l "$exe" | grep 'program interpreter' >/dev/null; then
        fail "$exe is linked dynamically"
    fi
done
# The rule against contraction, read off the machine code: no fused multiply-add instruction in
# any library of the project (GoogleTest's aside). contraction_test checks the same by its results.
for lib in $(find build-arm64 -name '*.a' ! -name 'libgtest*' | sort); do
    fused=$(aarch64-linux-gnu-objdump -d --no-show-raw-insn "$lib" |
        grep -c -E '\s(fmadd|fmsub|fnmadd|fnmsub|fmla|fmls|fmlal2?|fmlsl2?|bfmla[bt]?)\s' || true)
    ((fused == 0)) || fail "$lib holds $fused fused multiply-add instructions"
done

# --- Test programs ------------------------------------------------------------------------------
log "test programs under qemu"
passed=0
failed=0
skipped=0
for path in "${tests[@]}"; do
    name=$(basename "$path")
    args=()
    [[ $name != platform_test ]] || args=(--gtest_filter=-Program.*)
    [[ $name != *_replay ]] || args=("fuzz/corpus/${name%_replay}")
    status=ok
    qemu-aarch64 "build-arm64/$path" "${args[@]}" </dev/null >"$work/$name.log" 2>&1 ||
        status=FAILED
    if [[ $name == *_replay ]]; then
        # A corpus replay is one test: it reads every input and ends non-zero on a fault.
        p=0 f=0 s=0
        [[ $status == ok ]] && p=1 || f=1
    else
        # GoogleTest's own counts ("[  PASSED  ] 52 tests.", "[  SKIPPED ] 2 tests, ...").
        p=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\..*/\1/p' "$work/$name.log" | tail -n 1)
        s=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\?, listed below:.*/\1/p' "$work/$name.log" |
            tail -n 1)
        f=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) tests\?, listed below:.*/\1/p' "$work/$name.log" |
            tail -n 1)
        p=${p:-0} s=${s:-0}
        [[ -n $f || $status == ok ]] || f=1  # ended without GoogleTest's summary
        f=${f:-0}
    fi
    passed=$((passed + p))
    skipped=$((skipped + s))
    failed=$((failed + f))
    printf '%-16s %s: %s passed, %s failed, %s skipped\n' "$name" "$status" "$p" "$f" "$s"
    [[ $status == ok ]] || cat "$work/$name.log"
done
((passed > 0)) || fail "no test ran"

# --- The same bytes as the x86-64 build -----------------------------------------------------------
x86_tonecast=${1:-build/src/tonecast/tonecast}
x86_klnginfo=$(dirname "$x86_tonecast")/../klnginfo/klnginfo
if [[ ! -x $x86_tonecast || ! -x $x86_klnginfo ]]; then
    log "building the x86-64 tonecast and klnginfo"
    cmake --preset default >"$work/x86-configure.log" 2>&1 ||
        { cat "$work/x86-configure.log"; fail "x86-64 configure"; }
    nice -n 10 cmake --build --preset default -j 2 --target tonecast klnginfo \
        >"$work/x86-build.log" 2>&1 || { cat "$work/x86-build.log"; fail "x86-64 build"; }
    x86_tonecast=build/src/tonecast/tonecast
    x86_klnginfo=build/src/klnginfo/klnginfo
fi
x86_tonecast=$(realpath "$x86_tonecast")
x86_klnginfo=$(realpath "$x86_klnginfo")

log "inputs for the byte comparison"
inputs=$work/inputs
bash .ci/conversion_inputs.sh "$inputs"

# Converts $1 with option $2 in the folder $3, with the programs that follow ($4 the tonecast,
# $5 the klnginfo, then the emulator if any): status, messages, output and klnginfo's report.
convert() {
    local input=$1 option=$2 dir=$3 tonecast=$4 klnginfo=$5 status=0
    shift 5
    rm -rf "$dir" && mkdir -p "$dir" && cp "$input" "$dir/"
    (cd "$dir" && "$@" "$tonecast" "$option" "$(basename "$input")" >out.txt 2>err.txt) ||
        status=$?
    echo "$status" >"$dir/status.txt"
    for klng in "$dir"/*.klng; do
        [[ -e $klng ]] || continue
        (cd "$dir" && "$@" "$klnginfo" "$(basename "$klng")" >report.txt 2>&1) || true
    done
}

log "comparing x86-64 and ARM64 output"
compared=0
identical=0
differing=()
declare -A encoding=([-a]=IMA-ADPCM [-s]=PCM16 [-c]=PCM8 [--best]="IMA-ADPCM searched")
# The search costs some ten times the standard coder, and qemu many times more: --best on the
# inputs of up to 200 kB (all but the three long looped waves, whose loops the other options
# cover).
for input in "$inputs"/*; do
    file=$(basename "$input")
    options=(-a -s -c)
    (($(stat -c %s "$input") <= 200000)) && options+=(--best)
    for option in "${options[@]}"; do
        convert "$input" "$option" "$work/x86" "$x86_tonecast" "$x86_klnginfo"
        convert "$input" "$option" "$work/arm64" "$arm_tonecast" "$arm_klnginfo" qemu-aarch64
        compared=$((compared + 1))
        what="$file ${encoding[$option]} ($option)"
        if ! ls "$work/x86"/*.klng >/dev/null 2>&1 && [[ $(cat "$work/x86/status.txt") == 0 ]]; then
            differing+=("$what: x86-64 wrote nothing")
            continue
        fi
        if diff -r "$work/x86" "$work/arm64" >"$work/diff.txt" 2>&1; then
            identical=$((identical + 1))
            printf '%-24s %-6s  exit %s  %s\n' "$file" "$option" "$(cat "$work/x86/status.txt")" \
                "$(cd "$work/x86" && md5sum -- *.klng 2>/dev/null | cut -c1-12)"
            continue
        fi
        # Where the outputs part: the first byte that differs (cmp -l counts from 1), or the
        # shorter file's end when it is the start of the longer one.
        where=""
        for klng in "$work/x86"/*.klng; do
            [[ -e $klng ]] || continue
            other=$work/arm64/$(basename "$klng")
            if [[ ! -e $other ]]; then
                where+=" $(basename "$klng") missing on ARM64;"
            elif ! cmp -s "$klng" "$other"; then
                byte=$( (cmp -l "$klng" "$other" 2>/dev/null || true) | awk 'NR == 1 {print $1}')
                if [[ -n $byte ]]; then
                    offset=$((byte - 1))
                else
                    a=$(stat -c %s "$klng") b=$(stat -c %s "$other")
                    offset=$((a < b ? a : b))
                fi
                where+=" $(basename "$klng") first differs at offset $offset;"
            fi
        done
        cat "$work/diff.txt"
        differing+=("$what:${where:- messages or status differ}")
    done
done

log "done: $compared conversions compared, $identical identical on x86-64 and ARM64"
echo "arm64: $passed passed, $failed failed, $skipped skipped under qemu"
for line in "${differing[@]}"; do
    printf 'arm64: differs: %s\n' "$line" >&2
done
((failed == 0 && ${#differing[@]} == 0)) || exit 1
