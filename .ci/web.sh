#!/usr/bin/env bash
# The browser leg of continuous integration: builds the page (preset web, build-web/web) and tests
# it in headless Chromium through playwright-core (tests/web/page_test.js):
#   - every input of .ci/conversion_inputs.sh, the third-party files of tests/data/formats and the
#     hostile inputs of the fuzz corpora (convert, reader, klng), in all three encodings, through
#     window.tonecast.convert, served by a static host: the native x86-64 program's exit status,
#     messages and bytes, klnginfo's report of each output, and every refusal explained;
#   - the interface opened from the disk (file://): files dropped, converted and refused, the
#     summary, downloads, the picture, listening, the keyboard, a narrow window;
#   - its states and failures (tests/web/states_test.js): a later Listen wins, Clear ends the
#     batch, a file dropped again replaces its line, batches added on the way are counted, a file
#     counts once; a converter that cannot start, scripts that do not run, no sound, a refused
#     decode, each said in words; what the conversion did on each line, the picture opened large,
#     a .klng opened (the klng fuzz corpus among them), a sound of several channels mixed to mono;
#   - listening and the long conversion (tests/web/listen_test.js): the line that plays marked
#     with its position and loop region, A/B from the same time, no jump of the page, Space on
#     the list; the bar moving within a 2-minute file while no task holds the page's thread over
#     100 ms; axe-core without a violation at 1280 and 420 px, a long name wrapping, the advice's
#     command whole, the report scrolling by the keyboard;
#   - the resampler's exact tests (tests/resample), compiled beside the page (workflow web-tests,
#     GoogleTest from Debian's sources) and run by node: the WebAssembly kernel held to the
#     reference formula;
#   - Firefox ESR (puppeteer-core over WebDriver BiDi) and WebKitGTK (WebKitWebDriver with its
#     MiniBrowser under xvfb-run), tests/web/engines_test.js: every input of
#     .ci/conversion_inputs.sh in IMA-ADPCM through window.tonecast.convert against the native
#     program, and the interface's smoke test.
#
#   bash .ci/web.sh [X86_TONECAST]
#
# X86_TONECAST defaults to build/src/tonecast/tonecast; klnginfo is taken from the same build
# (src/klnginfo/klnginfo). Missing x86-64 programs are built with the preset "default". Installs
# what it lacks: the groups web (cmake, ninja-build, emscripten) and web-tests (chromium,
# firefox-esr, webkit2gtk-driver, xvfb, googletest's sources, sox, python3, unzip) of
# scripts/packages.txt from Debian, node and npm from Debian when there are none, and
# playwright-core, puppeteer-core and axe-core from the committed tests/web/package-lock.json
# (npm ci).
# The screenshots are the leg's output: build-web/screenshots/web-1280x800.png and
# web-390x844.png. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

source .ci/leg_log.sh web

# --- Tools ------------------------------------------------------------------------------------
bash scripts/install_missing.sh web web-tests
# A node from elsewhere (nodesource) conflicts with Debian's packages: Debian's only when none.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    bash scripts/install_missing.sh nodejs npm
fi
log "npm ci (playwright-core, puppeteer-core, axe-core)"
(cd tests/web && npm ci --no-audit --no-fund --loglevel=error) || fail "npm ci"

work=$(mktemp -d /tmp/tonecast-web.XXXXXX)
trap 'rm -rf "$work"' EXIT

# --- Build --------------------------------------------------------------------------------------
log "building the page (cmake --workflow --preset web)"
nice -n 10 cmake --workflow --preset web >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail build; }
for file in index.html app.js zip.js style.css worker-script.js; do
    [[ -s build-web/web/$file ]] || fail "build-web/web/$file is missing"
done
# Nothing is fetched at run time: no address of another place in what the page loads.
if grep -l -E '(https?:)?//[a-z0-9.-]+\.[a-z]{2,}/' build-web/web/index.html build-web/web/app.js \
    build-web/web/zip.js build-web/web/style.css; then
    fail "the page names another place to load from"
fi
printf 'page: %s KB (worker-script.js %s KB, %s KB gzipped)\n' \
    "$(du -ck build-web/web/* | tail -n 1 | cut -f 1)" \
    "$(($(stat -c %s build-web/web/worker-script.js) / 1024))" \
    "$(($(gzip -9c build-web/web/worker-script.js | wc -c) / 1024))"

x86_tonecast=${1:-build/src/tonecast/tonecast}
x86_klnginfo=$(dirname "$(dirname "$x86_tonecast")")/klnginfo/klnginfo
if [[ ! -x $x86_tonecast || ! -x $x86_klnginfo ]]; then
    log "building the x86-64 programs (preset default)"
    { cmake --preset default && cmake --build --preset default -j 2 --target tonecast klnginfo; } \
        >"$work/native.log" 2>&1 || { cat "$work/native.log"; fail "x86-64 build"; }
fi

# --- Inputs -------------------------------------------------------------------------------------
bash .ci/conversion_inputs.sh "$work/inputs" >/dev/null

# --- Tests in the browser -----------------------------------------------------------------------
log "headless Chromium: the same bytes, the interface, file://"
node tests/web/page_test.js build-web/web "$x86_tonecast" "$x86_klnginfo" build-web/screenshots \
    "$work/inputs" tests/data/formats fuzz/corpus/convert fuzz/corpus/reader fuzz/corpus/klng ||
    fail "page tests"
log "headless Chromium: the page's states and failures"
node tests/web/states_test.js build-web/web "$x86_tonecast" "$work/inputs" || fail "states tests"

log "headless Chromium: Listen, a long conversion's progress, axe-core and a narrow window"
node tests/web/listen_test.js build-web/web "$work/inputs" || fail "listening and accessibility tests"

log "the resampler's exact tests in WebAssembly, under node (cmake --workflow --preset web-tests)"
nice -n 10 cmake --workflow --preset web-tests >"$work/web-tests.log" 2>&1 ||
    { cat "$work/web-tests.log"; fail "building the resampler's tests"; }
node build-web/tests/resample/resample_test.js >"$work/resample.log" 2>&1 ||
    { grep -v '^\[ *\(RUN\|OK\) ' "$work/resample.log" | tail -n 60; fail "the resampler's tests"; }
tail -n 1 "$work/resample.log"

log "Firefox ESR (puppeteer-core, WebDriver BiDi): the same bytes, the interface, file://"
node tests/web/engines_test.js firefox build-web/web "$x86_tonecast" "$work/inputs" || fail "Firefox ESR"
log "WebKitGTK (WebKitWebDriver, MiniBrowser, xvfb-run): the same bytes, the interface, file://"
xvfb-run -a node tests/web/engines_test.js webkit build-web/web "$x86_tonecast" "$work/inputs" ||
    fail "WebKitGTK"
log "done; screenshots in build-web/screenshots"
