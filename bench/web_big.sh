#!/usr/bin/env bash
# A big file in the page, in headless Chromium: a 300 MB WAV (mono, 16 bits, 44.1 kHz, 57 minutes,
# looped from sample 104 to its end so that the whole wave is resampled) chosen through the file
# chooser. For each build of the page (bench/web/big.js): the time from the choice to the file's
# line, how the bar moved within the file, the longest task on the page's thread and the
# browser's memory before, at most and after. It is a benchmark, not a test.
#
#   bench/web_big.sh [--mb N] [PAGE_DIR...]      (default: build-web/web, built when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
mb=300
if [[ ${1:-} == --mb ]]; then mb=$2; shift 2; fi
pages=("$@")
if ((${#pages[@]} == 0)); then
    pages=(build-web/web)
    [[ -s build-web/web/worker-script.js ]] || cmake --workflow --preset web >/dev/null
fi
[[ -d tests/web/node_modules/playwright-core ]] ||
    (cd tests/web && npm ci --no-audit --no-fund --loglevel=error)

work=$(mktemp -d /tmp/tonecast-web-big.XXXXXX)
trap 'rm -rf "$work"' EXIT
# A 220 Hz tone, made by the tests' own maker of looped WAVs.
node -e '
const fs = require("fs");
const {loopedWav} = require("./tests/web/sounds.js");
// 3 samples past whole words: the loop is stretched, and the whole wave resampled.
fs.writeFileSync(process.argv[1], loopedWav(Math.floor(Number(process.argv[2]) * 1e6 / 2) + 3, 44100, 104));
' "$work/big.wav" "$mb"
printf 'input: %s bytes\n' "$(stat -c %s "$work/big.wav")"
node bench/web/big.js "$work/big.wav" "${pages[@]}"
