#!/usr/bin/env bash
# The quick tests once more as a user who is not root. CI runs as root, where a test may pass
# that fails for every user (a mode that only root may change, a folder only root may write
# into), while the README's test command is run by users; this leg runs as such a user the
# groups that start programs and touch files: scripts.*, recipes.* and program.*.
#
#   bash .ci/unprivileged.sh [USER]
#
# Must run as root. USER (default tonecast-ci) is made with `useradd -m` when missing. The
# sources, without build folders or .git, are copied into a folder USER owns, where USER builds
# the preset test's programs and the test program of those groups (build/, a target at a time)
# and runs their tests with ctest. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

source .ci/leg_log.sh unprivileged

user=${1:-tonecast-ci}
[[ $(id -u) == 0 ]] || fail "must run as root, to make and become the user"
if ! id "$user" >/dev/null 2>&1; then
    useradd -m "$user" || fail "useradd $user"
fi
[[ $(id -u "$user") != 0 ]] || fail "$user is root"

copy=$(mktemp -d /tmp/tonecast-unprivileged.XXXXXX)
trap 'rm -rf "$copy"' EXIT
tar --exclude='./build*' --exclude=./.git -cf - . | tar -C "$copy" -xf -
chown -R "$user": "$copy"
chmod 755 "$copy"

as_user() { runuser -u "$user" -- env HOME="$(getent passwd "$user" | cut -d: -f6)" "$@"; }

log "building as $user (uid $(id -u "$user")): tonecast, klnginfo, program_test"
as_user bash -c "cd '$copy' && cmake --preset test && \
    nice -n 10 cmake --build --preset test --target tonecast klnginfo program_test" \
    >"$copy/build.log" 2>&1 || { cat "$copy/build.log"; fail build; }

log "ctest -R '^(scripts|recipes|program)\\.' as $user"
as_user ctest --test-dir "$copy/build" -R '^(scripts|recipes|program)\.' -j 2 \
    --output-on-failure --no-tests=error || fail "tests as $user"
