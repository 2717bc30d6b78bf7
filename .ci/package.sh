#!/usr/bin/env bash
# The packaging leg of continuous integration: builds the page first (preset web, build-web/web,
# and its zip, build-web/tonecast-web-VERSION.zip), then the Release programs alone (no tests, no
# benchmarks) in build-package/ with the page to install, makes the Debian package with CPack,
# checks what it holds and says (the two programs, their compressed manual pages, the bundled
# example, the page under /usr/share/tonecast/web, the copyright file, the changelog and lintian's
# override, and nothing else; no dependencies; programs that need no shared library), runs
# lintian on it, which may report no error and no warning but the overridden ones, unpacks it
# into a temporary root and runs the manual's example there, with the programs and the example
# found there. The zip must hold the same page, in one folder tonecast-web-VERSION, and the page
# unpacked from it must pass the page test's checks opened from the disk (tests/web/page_test.js,
# which needs playwright-core: npm ci in tests/web, as .ci/web.sh does).
#
#   bash .ci/package.sh
#
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
# The version the package must carry: the project's own.
version=$(sed -n 's/^project(tonecast VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

source .ci/leg_log.sh package

# The tools .ci/run installs (cmake, ninja-build, g++ with binutils, lintian; emscripten for the
# page; node, chromium and unzip for the page's test) and dpkg's own.
for tool in cmake cpack ninja g++ dpkg dpkg-deb readelf lintian gzip emcc node chromium unzip; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done
[[ -d tests/web/node_modules/playwright-core ]] ||
    (cd tests/web && npm ci --no-audit --no-fund --loglevel=error) || fail "npm ci"

work=$(mktemp -d /tmp/tonecast-package.XXXXXX)
trap 'rm -rf "$work"' EXIT

# --- Build and package ---------------------------------------------------------------------------
log "building the page and its zip (cmake --workflow --preset web)"
nice -n 10 cmake --workflow --preset web >"$work/web.log" 2>&1 || { cat "$work/web.log"; fail "page"; }
web_page=build-web/web
zip=build-web/tonecast-web-${version}.zip
[[ -s $web_page/index.html && -s $zip ]] || fail "no $web_page/index.html or no $zip"

log "building the Release programs (build-package) with the page"
rm -rf build-package
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DTONECAST_TESTS=OFF \
    -DTONECAST_BENCH=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DTONECAST_WEB_PAGE="$PWD/$web_page" \
    >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail configure; }
cmake --build build-package >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail build; }

log "cpack -G DEB"
(cd build-package && cpack -G DEB) >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail cpack; }
arch=$(dpkg --print-architecture)
deb=build-package/tonecast_${version}_${arch}.deb
[[ -f $deb ]] || { cat "$work/cpack.log"; fail "no $deb"; }

# --- What the package holds and says -------------------------------------------------------------
log "contents of $(basename "$deb")"
dpkg-deb -c "$deb" | tee "$work/contents.txt"
# The files (not folders), as paths: exactly these, and every file of the built page.
awk '$1 !~ /^d/ {print $NF}' "$work/contents.txt" | sort >"$work/files.txt"
{
    printf '%s\n' ./usr/bin/klnginfo ./usr/bin/tonecast \
        ./usr/share/doc/tonecast/changelog.gz ./usr/share/doc/tonecast/copyright \
        ./usr/share/doc/tonecast/examples/chime.wav ./usr/share/lintian/overrides/tonecast \
        ./usr/share/man/man1/klnginfo.1.gz ./usr/share/man/man1/tonecast.1.gz
    (cd "$web_page" && find . -type f) | sed 's|^\./|./usr/share/tonecast/web/|'
} | sort >"$work/expected.txt"
diff -u "$work/expected.txt" "$work/files.txt" || fail "the package holds other files than these"

dpkg-deb -I "$deb" | tee "$work/info.txt"
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == tonecast ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == "$version" ]] || fail "Version is '$(field Version)'"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture is '$(field Architecture)', not $arch"
[[ -n $(field Maintainer) ]] || fail "no Maintainer"
[[ -n $(field Description) ]] || fail "no Description"
[[ -z $(field Depends) ]] || fail "Depends: $(field Depends), but the programs are static"

# Debian's own judgement. Errors and warnings fail the leg, except the tags that the package's
# override names (the statically linked programs, on purpose); the override may name nothing
# else.
log "lintian"
status=0
lintian --fail-on error,warning "$deb" >"$work/lintian.out" 2>&1 || status=$?
# CI runs as root, which lintian notes on every run.
grep -v '^running with root privileges' "$work/lintian.out" || true
((status == 0)) || fail "lintian reports an error or a warning (status $status)"
# The overridden tags, listed by a second run (lintian 2.116 ends --show-overrides with status 2
# even when it finds nothing).
lintian --show-overrides "$deb" >"$work/overrides.out" 2>&1 || true
overridden=$(awk '$1 == "O:" {print $3}' "$work/overrides.out" | sort -u)
[[ $overridden == statically-linked-binary ]] ||
    fail "lintian overrides '$overridden', not only statically-linked-binary"

# --- Installed into a temporary root ---------------------------------------------------------------
log "installed into a temporary root"
dest=$work/root
dpkg -x "$deb" "$dest"
doc=$dest/usr/share/doc/tonecast
# gzip -9n: no file name and no time in a header (flags byte 0, time bytes 0), so the package's
# bytes depend on the sources alone.
for gz in "$doc/changelog.gz" "$dest"/usr/share/man/man1/*.gz; do
    header=$(od -An -tx1 -j3 -N5 "$gz" | tr -d ' \n')
    [[ $header == 0000000000 ]] || fail "$gz has a name or a time in its gzip header ($header)"
done
# The changelog names this version first, and the copyright file holds the MIT licence.
[[ $(zcat "$doc/changelog.gz" | head -n 1) == "tonecast ($version) unstable; urgency=medium" ]] ||
    fail "the changelog does not start with version $version"
if ! grep -q '^License: Expat$' "$doc/copyright" ||
    ! grep -q 'Permission is hereby granted' "$doc/copyright"; then
    fail "the copyright file does not hold the MIT licence"
fi
for program in tonecast klnginfo; do
    exe=$dest/usr/bin/$program
    [[ -x $exe ]] || fail "$program is not executable"
    # No program interpreter: the dynamic loader and no shared library are needed.
    if readelf -lW "$exe" | grep -q 'program interpreter'; then
        readelf -d "$exe" | grep NEEDED || true
        fail "$program is linked dynamically, but the package declares no dependency"
    fi
done
if command -v groff >/dev/null; then
    for page in "$dest"/usr/share/man/man1/*.1.gz; do
        warnings=$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1)
        [[ -z $warnings ]] || { echo "$warnings"; fail "$(basename "$page") has warnings"; }
    done
fi
# The manual's example as a package user runs it: the example copied out of the package's
# documents, converted and reported with the installed programs.
mkdir -p "$work/user"
cp -r "$doc/examples" "$work/user/"
cmp "$doc/examples/chime.wav" examples/chime.wav ||
    fail "the packaged example is not examples/chime.wav"
(cd "$work/user" && "$dest/usr/bin/tonecast" examples/chime.wav) ||
    fail "the installed tonecast failed"
line=$(cd "$work/user" && "$dest/usr/bin/klnginfo" -b examples/chime.klng) ||
    fail "the installed klnginfo failed"
echo "$line"
# The bundled example as IMA-ADPCM: 4416 samples at 22080 Hz, loop from 2208 to the end.
[[ $line == $'examples/chime.klng\tIMA-ADPCM\t22080\t4416\t2208-4415\tOK' ]] ||
    fail "unexpected report of the installed programs' output"

# The installed page is the built one, file for file.
diff -r "$web_page" "$dest/usr/share/tonecast/web" || fail "the installed page is not build-web/web"

# --- The page's zip ------------------------------------------------------------------------------
log "$(basename "$zip"): unpacked, and opened from the disk"
unzip -q "$zip" -d "$work/zip" || fail "unzip $zip"
[[ $(ls "$work/zip") == "tonecast-web-$version" ]] ||
    fail "the zip holds $(ls "$work/zip"), not the one folder tonecast-web-$version"
diff -r "$web_page" "$work/zip/tonecast-web-$version" || fail "the zip's page is not build-web/web"
# The page test on the unpacked page with the installed programs; its three files of the
# interface (chime, pluck, stereo) are the only inputs it compares.
bash .ci/conversion_inputs.sh "$work/inputs" >/dev/null
node tests/web/page_test.js "$work/zip/tonecast-web-$version" "$dest/usr/bin/tonecast" \
    "$dest/usr/bin/klnginfo" "$work/shots" \
    "$work/inputs/chime.wav" "$work/inputs/pluck.wav" "$work/inputs/stereo.wav" ||
    fail "the page test on the zip's page"

log "done: $(basename "$deb"), $(wc -l <"$work/files.txt") files, $(stat -c %s "$deb") bytes;" \
    "$(basename "$zip"), $(stat -c %s "$zip") bytes"
