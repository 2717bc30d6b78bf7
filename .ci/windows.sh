#!/usr/bin/env bash
# The Windows leg of continuous integration: cross compiles the project for 64-bit Windows with
# MinGW-w64 (preset "windows", folder build-windows), runs every test program under wine, and
# checks that the Windows tonecast.exe writes the same bytes as the Linux tonecast for the same
# inputs, in all three encodings and with the searching IMA-ADPCM coder (--best), looped inputs
# that need resampling included.
#
#   bash .ci/windows.sh [LINUX_TONECAST]
#
# LINUX_TONECAST defaults to build/src/tonecast/tonecast, which is built when missing.
# Installs the cross compiler and wine when they are absent. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

source .ci/leg_log.sh windows

# --- Tools ------------------------------------------------------------------------------------
packages=(g++-mingw-w64-x86-64-posix wine wine64 googletest cmake ninja-build sox python3)
bash scripts/install_missing.sh "${packages[@]}"

# --- wine ---------------------------------------------------------------------------------------
# A private prefix, no debug channels, no display, and no offer to install Mono or Gecko.
WINEPREFIX=$(mktemp -d /tmp/tonecast-wine.XXXXXX)
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
work=$(mktemp -d /tmp/tonecast-windows.XXXXXX)
cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX" "$work"
}
trap cleanup EXIT

# A persistent wineserver and one detached warm-up run set up the prefix while the build runs;
# otherwise every program started under wine waits seconds for wine's helper processes.
log "starting wine (prefix $WINEPREFIX)"
wineserver -p
wine cmd /c exit </dev/null >/dev/null 2>&1 &
warmup=$!

# --- Build --------------------------------------------------------------------------------------
log "cross compiling (preset windows)"
cmake --preset windows >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail configure; }
cmake --build --preset windows >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail build; }
exe=build-windows/src/tonecast/tonecast.exe
for dll in $(x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ {print $3}'); do
    # Only system DLLs: anything else would be missing on a user's machine.
    case "${dll,,}" in
        kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll) ;;
        *) fail "$exe needs $dll" ;;
    esac
done
wait "$warmup" || true

# --- Test programs ------------------------------------------------------------------------------
log "test programs under wine"
passed=0
failed=0
skipped=0
for test_exe in build-windows/tests/*/*_test.exe; do
    name=$(basename "$test_exe" .exe)
    status=FAILED
    for attempt in 1 2; do
        if wine "$test_exe" </dev/null >"$work/$name.log" 2>&1; then
            status=ok
            break
        fi
        # A program that printed nothing at all never started: wine may still be setting up
        # its prefix on the first run. Anything that printed a line counts as its own result.
        [[ ! -s $work/$name.log ]] || break
        sleep 2
    done
    # GoogleTest's own counts ("[  PASSED  ] 52 tests.", "[  SKIPPED ] 2 tests, ...").
    p=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\..*/\1/p' "$work/$name.log" | tail -n 1)
    s=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\?, listed below:.*/\1/p' "$work/$name.log" | tail -n 1)
    f=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) tests\?, listed below:.*/\1/p' "$work/$name.log" | tail -n 1)
    passed=$((passed + ${p:-0}))
    skipped=$((skipped + ${s:-0}))
    failed=$((failed + ${f:-0}))
    printf '%-16s %s: %s passed, %s failed, %s skipped\n' "$name" "$status" "${p:-0}" "${f:-0}" "${s:-0}"
    if [[ $status != ok ]]; then
        cat "$work/$name.log"
        [[ -n $f ]] || failed=$((failed + 1))  # ended without GoogleTest's summary
    fi
done
((passed > 0)) || fail "no test ran"

# The rest of ctest's tests (the fuzz corpus replays), each program started under wine by ctest
# itself (the toolchain file names wine as the emulator).
others=$(ctest --test-dir build-windows -N -R '^fuzz\.' | sed -n 's/^Total Tests: //p')
if ((${others:-0} > 0)); then
    if ctest --test-dir build-windows -R '^fuzz\.' --output-on-failure >"$work/ctest.log" 2>&1; then
        printf '%-16s ok: %s passed\n' "fuzz replays" "$others"
        passed=$((passed + others))
    else
        cat "$work/ctest.log"
        failed=$((failed + 1))
    fi
fi

# --- The same bytes as the Linux build ------------------------------------------------------------
linux=${1:-build/src/tonecast/tonecast}
if [[ ! -x $linux ]]; then
    log "building the Linux tonecast"
    cmake --preset default >"$work/linux-configure.log" 2>&1 ||
        { cat "$work/linux-configure.log"; fail "Linux configure"; }
    cmake --build --preset default --target tonecast >"$work/linux-build.log" 2>&1 ||
        { cat "$work/linux-build.log"; fail "Linux build"; }
    linux=build/src/tonecast/tonecast
fi
linux=$(realpath "$linux")

log "inputs for the byte comparison"
inputs=$work/inputs
bash .ci/conversion_inputs.sh "$inputs"

log "comparing Linux and Windows output"
compared=0
for input in "$inputs"/*; do
    file=$(basename "$input")
    for option in -a -s -c --best; do
        for sys in linux windows; do
            dir=$work/$sys
            rm -rf "$dir" && mkdir -p "$dir" && cp "$input" "$dir/"
            status=0
            if [[ $sys == linux ]]; then
                (cd "$dir" && "$linux" "$option" "$file" >out.txt 2>err.txt) || status=$?
            else
                (cd "$dir" && wine "$root/$exe" "$option" "$file" >out.txt 2>err.txt </dev/null) ||
                    status=$?
                sed -i 's/\r$//' "$dir/out.txt" "$dir/err.txt"  # the Windows program writes CR LF
            fi
            echo "$status" >"$dir/status.txt"
        done
        # Status, messages and every file written must agree.
        if ! diff -r "$work/linux" "$work/windows" >"$work/diff.txt"; then
            cat "$work/diff.txt"
            fail "tonecast $option $file differs between Linux and Windows"
        fi
        ls "$work/linux"/*.klng >/dev/null 2>&1 || [[ $(cat "$work/linux/status.txt") != 0 ]] ||
            fail "tonecast $option $file wrote nothing"
        printf '%-12s %-6s  %s  %s\n' "$file" "$option" "exit $(cat "$work/linux/status.txt")" \
            "$(cd "$work/linux" && md5sum -- *.klng 2>/dev/null | cut -c1-12)"
        compared=$((compared + 1))
    done
done

# --- klnginfo.exe: wildcards and UTF-8 names -----------------------------------------------------
# A self-contained check: in a folder of outputs, one named outside ASCII and one in CJK,
# `klnginfo.exe *.klng` (the wildcard expanded by the program, as cmd.exe leaves it) reports
# each of them, in the report and in the one-line form.
log "klnginfo.exe *.klng"
klnginfo_dir=$work/klnginfo
klnginfo_exe=$root/build-windows/src/klnginfo/klnginfo.exe
mkdir -p "$klnginfo_dir"
cp examples/chime.wav "$klnginfo_dir/chime.wav"
cp tests/data/job/tone16.wav "$klnginfo_dir/Glocke-ü.wav"
cp tests/data/job/tone16.wav "$klnginfo_dir/音.wav"
for wave in chime.wav Glocke-ü.wav 音.wav; do
    (cd "$klnginfo_dir" && wine "$root/build-windows/src/tonecast/tonecast.exe" -s "$wave" \
        </dev/null >/dev/null) || fail "tonecast.exe -s $wave"
done
# The example as PCM16: 4412 samples at 22060 Hz, loop 2206 to its end; the tone: 5512 samples
# at 22050 Hz, no loop. In the order the folder lists them.
printf '%s\t%s\n' "chime.klng" $'PCM16\t22060\t4412\t2206-4411\tOK' \
    "Glocke-ü.klng" $'PCM16\t22050\t5512\tno\tOK' \
    "音.klng" $'PCM16\t22050\t5512\tno\tOK' | sort >"$klnginfo_dir/expected.txt"
for form in -b -r; do
    (cd "$klnginfo_dir" && wine "$klnginfo_exe" "$form" '*.klng' </dev/null >out.txt 2>err.txt) ||
        { cat "$klnginfo_dir/err.txt"; fail "klnginfo.exe $form *.klng"; }
    sed -i 's/\r$//' "$klnginfo_dir/out.txt"
    [[ ! -s $klnginfo_dir/err.txt ]] || { cat "$klnginfo_dir/err.txt"; fail "klnginfo.exe $form"; }
    if [[ $form == -b ]]; then
        sort "$klnginfo_dir/out.txt" | diff "$klnginfo_dir/expected.txt" - ||
            fail "klnginfo.exe -b *.klng"
    else
        for name in chime.klng Glocke-ü.klng 音.klng; do
            grep -qxF "$name: OK" "$klnginfo_dir/out.txt" ||
                { cat "$klnginfo_dir/out.txt"; fail "klnginfo.exe *.klng did not report $name"; }
        done
    fi
done
printf '%-16s ok: %s\n' "klnginfo *.klng" "$(cut -f1 "$klnginfo_dir/expected.txt" | tr '\n' ' ')"

log "done: $compared conversions identical on Linux and Windows"
echo "windows: $passed passed, $failed failed, $skipped skipped"
((failed == 0)) || exit 1
