#!/usr/bin/env bash
# Runs one recipe of the README's "Recipes" section exactly as the README writes it, in a new
# folder of a few sounds (one of them stereo), with the built tonecast first on PATH, and checks
# what it did: so the README cannot drift from what works.
#
#   bash tests/recipes/readme_recipes.sh TONECAST README.md RECIPE
#
# In the README a line `<!-- recipe: NAME -->` stands before the indented block of commands that
# the check NAME runs with sh; a line `<!-- recipe file: FILE -->` before a block that is saved as
# FILE in the folder first (a script, a Makefile). Needs sox and make. Exits non-zero when the
# recipe is missing, fails or does other than the README says.
set -euo pipefail
(($# == 3)) || { echo "usage: $0 TONECAST README.md RECIPE" >&2; exit 2; }
tonecast=$(realpath "$1")
readme=$(realpath "$2")
recipe=$3

fail() {
    printf 'recipe %s: FAILED: %s\n' "$recipe" "$*" >&2
    exit 1
}
for tool in sox make; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done

# The indented block after the marker line MARKER, less its four spaces of indent; the marker
# must stand exactly once.
block() {
    local marker=$1
    (($(grep -cxF -- "$marker" "$readme") == 1)) || fail "'$marker' does not stand once in the README"
    awk -v marker="$marker" '
        $0 == marker { found = 1; next }
        found {
            if (!started && $0 == "") next
            if (substr($0, 1, 4) == "    " || (started && $0 == "")) {
                started = 1
                lines[++n] = substr($0, 5)
                next
            }
            exit
        }
        END {
            while (n > 0 && lines[n] == "") n--
            for (i = 1; i <= n; i++) print lines[i]
        }' "$readme"
}

work=$(mktemp -d "${TMPDIR:-/tmp}/tonecast-recipe.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/sounds"
ln -s "$tonecast" "$work/bin/tonecast"
export PATH="$work/bin:$PATH"
cd "$work"

# The sounds: two mono waves, a stereo one that tonecast refuses, and a name with a space; b.wav
# comes between good files, so that going on past it shows.
sox -n -r 22050 -b 16 -c 1 sounds/a.wav synth 0.1 sine 440
sox -n -r 22050 -b 16 -c 2 sounds/b.wav synth 0.1 sine 440 sine 660
sox -n -r 32000 -b 16 -c 1 sounds/c.wav synth 0.1 sine 880
sox -n -r 22050 -b 16 -c 1 "sounds/d take 2.wav" synth 0.1 sine 220
good=(a c "d take 2")

# The files the README has the reader save.
while read -r file; do
    block "<!-- recipe file: $file -->" >"$file"
    [[ -s $file ]] || fail "the README's $file is empty"
done < <(sed -n 's/^<!-- recipe file: \([^ ]*\) -->$/\1/p' "$readme")

commands=$(block "<!-- recipe: $recipe -->")
[[ -n $commands ]] || fail "no commands after the marker"
printf '%s\n' "$commands" >recipe.sh
echo "--- $recipe, as the README writes it:"
cat recipe.sh

# Runs the recipe with sh and checks that it ends with the exit status STATUS, which a recipe's
# user (a build script, a shell's `&&`) goes by; sets out and err.
run() {
    local want=$1 status=0
    sh recipe.sh >out.txt 2>err.txt || status=$?
    out=$(cat out.txt)
    err=$(cat err.txt)
    printf -- '--- status %s\n--- standard output:\n%s\n--- standard error:\n%s\n' \
        "$status" "$out" "$err"
    [[ $status == "$want" ]] || fail "status $status, not $want"
}
expect_in() { [[ $2 == *"$1"* ]] || fail "'$1' not printed"; }
# LINE stands whole on a line of standard error.
expect_line() { grep -qxF -- "$1" err.txt || fail "no line '$1' on standard error"; }
# tonecast refuses FILE with exactly MESSAGE, as the recipe says it does.
expect_refused() {
    local err
    err=$(tonecast "$1" 2>&1 >/dev/null) && fail "tonecast takes $1"
    [[ $err == "$2" ]] || fail "tonecast says '$err' of $1, not '$2'"
}
# The output tonecast writes of sounds/NAME.wav, made here directly as the reference.
expect_converted() {
    local name=$1 output=$2
    [[ -f $output ]] || fail "no $output"
    tonecast -o reference.klng "sounds/$name.wav" >/dev/null
    cmp -s reference.klng "$output" || fail "$output is not the conversion of sounds/$name.wav"
}

case $recipe in
    keep-going)
        run 1
        expect_in "tonecast: Not mono file sounds/b.wav" "$err"
        for name in "${good[@]}"; do expect_converted "$name" "sounds/$name.klng"; done
        [[ ! -e sounds/b.klng ]] || fail "the stereo file has an output"
        # The summary at the end names the failure, and only it.
        [[ $(tail -n 2 err.txt) == $'tonecast failed on:\n  sounds/b.wav' ]] ||
            fail "the summary does not end standard error"
        # The update mode converts nothing that is current the second time.
        run 1
        [[ $out != *"convert sounds/a.wav"* ]] || fail "a current output converted again"
        ;;
    other-folder)
        # b.wav, the failure, is not the last file: the status must not be the last file's.
        run 1
        for name in "${good[@]}"; do expect_converted "$name" "out/$name.klng"; done
        expect_line "FAILED: sounds/b.wav"
        [[ $(grep -c '^FAILED: ' err.txt) == 1 ]] || fail "a file that converted is named"
        [[ -z $(find sounds -name '*.klng') ]] || fail "an output beside its input"
        ;;
    parallel)
        # And an input cut before its form type (bytes 8 to 11), whose message names no file.
        head -c 8 sounds/a.wav >sounds/e.wav
        expect_refused sounds/e.wav "tonecast: Unexpected exception"
        # xargs: 123 when any command ended with status 1 to 125.
        run 123
        expect_in "tonecast: Not mono file sounds/b.wav" "$err"
        expect_line "FAILED: sounds/b.wav"
        expect_line "FAILED: sounds/e.wav"
        [[ $(grep -c '^FAILED: ' err.txt) == 2 ]] || fail "a file that converted is named"
        for name in "${good[@]}"; do expect_converted "$name" "sounds/$name.klng"; done
        ;;
    make)
        # make takes a space as a separator: the recipe is for names without one.
        rm "sounds/d take 2.wav"
        # One job at a time, so that without -k the failure of b.wav would stop make before
        # c.wav whatever the timing.
        printf '#!/bin/sh\necho 1\n' >bin/nproc
        chmod +x bin/nproc
        # -k: make goes on past the failure and ends with status 2.
        run 2
        expect_in "tonecast: Not mono file sounds/b.wav" "$err"
        for name in a c; do expect_converted "$name" "sounds/$name.klng"; done
        # The failed conversion left no output, so the next run tries it again and only it.
        run 2
        [[ $out != *"sounds/a.wav"* && $out == *"sounds/b.wav"* ]] ||
            fail "the second run does not try the failure alone"
        ;;
    mono)
        cp sounds/b.wav stereo.wav
        expect_refused stereo.wav "tonecast: Not mono file stereo.wav"
        run 0
        [[ $(soxi -c mono.wav) == 1 ]] || fail "mono.wav has $(soxi -c mono.wav) channels"
        [[ -f mono.klng ]] || fail "no mono.klng"
        ;;
    rate)
        # 200 Hz: below the lowest rate the timer holds (about 255.7 Hz).
        sox -n -r 200 -b 16 -c 1 low.wav synth 1 sine 50
        expect_refused low.wav "tonecast: Invalid sample rate in low.wav"
        run 0
        [[ $(soxi -r fixed.wav) == 8000 ]] || fail "fixed.wav is at $(soxi -r fixed.wav) Hz"
        [[ -f fixed.klng ]] || fail "no fixed.klng"
        ;;
    sample-format)
        # µ-law, as telephone sounds come.
        sox -n -r 8000 -e mu-law -b 8 -c 1 phone.wav synth 0.2 sine 440
        expect_refused phone.wav "tonecast: Not supported file format phone.wav"
        run 0
        [[ $(soxi -e linear.wav) == "Signed Integer PCM" ]] || fail "linear.wav is not integer PCM"
        [[ -f linear.klng ]] || fail "no linear.klng"
        ;;
    *)
        fail "the README has this recipe, but nothing checks it here"
        ;;
esac
echo "recipe $recipe: passed"
