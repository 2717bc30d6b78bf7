#!/usr/bin/env bash
# The packaging leg of continuous integration: builds the Release programs alone (no tests, no
# benchmarks) in build-package/, makes the Debian package with CPack, checks what it holds and
# says (the two programs and their manual pages and nothing else, no dependencies, programs that
# need no shared library), unpacks it into a temporary root and converts and reports a file with
# the programs found there.
#
#   bash .ci/package.sh
#
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
# The version the package must carry: the project's own.
version=$(sed -n 's/^project(tonecast VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

log() { printf '\n=== package: %s (%ss)\n' "$*" "$((SECONDS - start))"; }
fail() {
    printf 'package: FAILED: %s\n' "$*" >&2
    exit 1
}

# The tools .ci/run installs (cmake, ninja-build, g++ with binutils) and dpkg's own.
for tool in cmake cpack ninja g++ dpkg dpkg-deb readelf; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done

work=$(mktemp -d /tmp/tonecast-package.XXXXXX)
trap 'rm -rf "$work"' EXIT

# --- Build and package ---------------------------------------------------------------------------
log "building the Release programs (build-package)"
rm -rf build-package
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DTONECAST_TESTS=OFF \
    -DTONECAST_BENCH=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; fail configure; }
cmake --build build-package >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail build; }

log "cpack -G DEB"
(cd build-package && cpack -G DEB) >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail cpack; }
arch=$(dpkg --print-architecture)
deb=build-package/tonecast_${version}_${arch}.deb
[[ -f $deb ]] || { cat "$work/cpack.log"; fail "no $deb"; }

# --- What the package holds and says -------------------------------------------------------------
log "contents of $(basename "$deb")"
dpkg-deb -c "$deb" | tee "$work/contents.txt"
# The files (not folders), as paths: exactly the two programs and their pages.
awk '$1 !~ /^d/ {print $NF}' "$work/contents.txt" | sort >"$work/files.txt"
printf '%s\n' ./usr/bin/klnginfo ./usr/bin/tonecast \
    ./usr/share/man/man1/klnginfo.1 ./usr/share/man/man1/tonecast.1 >"$work/expected.txt"
diff -u "$work/expected.txt" "$work/files.txt" || fail "the package holds other files than these"

dpkg-deb -I "$deb" | tee "$work/info.txt"
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == tonecast ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == "$version" ]] || fail "Version is '$(field Version)'"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture is '$(field Architecture)', not $arch"
[[ -n $(field Maintainer) ]] || fail "no Maintainer"
[[ -n $(field Description) ]] || fail "no Description"
[[ -z $(field Depends) ]] || fail "Depends: $(field Depends), but the programs are static"

# --- Installed into a temporary root ---------------------------------------------------------------
log "installed into a temporary root"
dest=$work/root
dpkg -x "$deb" "$dest"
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
    for page in "$dest"/usr/share/man/man1/*.1; do
        warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
        [[ -z $warnings ]] || { echo "$warnings"; fail "$(basename "$page") has warnings"; }
    done
fi
mkdir -p "$work/sounds"
cp examples/chime.wav "$work/sounds/"
(cd "$work/sounds" && "$dest/usr/bin/tonecast" chime.wav) || fail "the installed tonecast failed"
line=$(cd "$work/sounds" && "$dest/usr/bin/klnginfo" -b chime.klng) ||
    fail "the installed klnginfo failed"
echo "$line"
# The bundled example as IMA-ADPCM: 4416 samples at 22080 Hz, loop from 2208 to the end.
[[ $line == $'chime.klng\tIMA-ADPCM\t22080\t4416\t2208-4415\tOK' ]] ||
    fail "unexpected report of the installed programs' output"

log "done: $(basename "$deb"), $(wc -l <"$work/files.txt") files, $(stat -c %s "$deb") bytes"
