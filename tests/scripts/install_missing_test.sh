#!/usr/bin/env bash
# scripts/install_missing.sh as users meet it, with the system's commands replaced by stand-ins
# on PATH (id, dpkg, sudo, apt-get), so that no package is installed: a user without root or
# sudo, or whose sudo refuses, is handed the exact command for an administrator; root whose
# apt-get fails is not; nothing missing, nothing said.
#
#   bash tests/scripts/install_missing_test.sh SOURCE_DIR
set -euo pipefail
script=$(realpath "$1")/scripts/install_missing.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/tonecast-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

# A stand-in command FILE: a shell script of the lines given, executable.
stand_in() {
    local file=$1
    shift
    printf '#!/bin/sh\n' >"$file"
    printf '%s\n' "$@" >>"$file"
    chmod +x "$file"
}

# One case: the user id, whether dpkg finds every package, how sudo and apt-get behave (a
# stand-in exits with the status given; "none" leaves the command out), and what must come out.
check() {
    local name=$1 uid=$2 installed=$3 sudo=$4 apt=$5 want_status=$6 want_err=$7
    local bin=$work/$name
    mkdir -p "$bin"
    # The system's own tools the script needs, linked in as they are: they belong to root, and
    # a user may not (and need not) change their modes.
    ln -s "$(command -v awk)" "$(command -v env)" "$(command -v dirname)" "$bin/"
    stand_in "$bin/id" "echo $uid"
    stand_in "$bin/dpkg" "exit $([[ $installed == yes ]] && echo 0 || echo 1)"
    [[ $sudo == none ]] || stand_in "$bin/sudo" 'echo "user is not in the sudoers file" >&2' "exit $sudo"
    [[ $apt == none ]] || stand_in "$bin/apt-get" "exit $apt"
    local status=0
    PATH=$bin "$BASH" "$script" programs make >"$work/out" 2>"$work/err" || status=$?
    if [[ $status != "$want_status" || $(cat "$work/err") != "$want_err" ]]; then
        printf 'FAILED %s: status %s (want %s)\n--- standard error:\n%s\n--- wanted:\n%s\n' \
            "$name" "$status" "$want_status" "$(cat "$work/err")" "$want_err"
        failures=$((failures + 1))
    else
        echo "passed $name"
    fi
}

ask="Ask an administrator of this machine to run, as root:

    apt-get update && apt-get install --no-install-recommends cmake ninja-build g++ make

then run this again."
check no_sudo 1000 no none none 1 \
    "install_missing.sh: installing needs root or sudo, and this user has neither: cmake ninja-build g++ make
$ask"
check sudo_refuses 1000 no 1 none 1 \
    "user is not in the sudoers file
install_missing.sh: installing through sudo failed: cmake ninja-build g++ make
$ask"
check root_apt_fails 0 no none 100 1 \
    "install_missing.sh: apt-get could not install: cmake ninja-build g++ make"
check nothing_missing 1000 yes none none 0 ""
# Installing says how long it may take, on standard output.
out=$(PATH=$work/root_apt_fails "$BASH" "$script" programs make 2>/dev/null || true)
if [[ $out != "installing cmake ninja-build g++ make (this may take a minute or two)" ]]; then
    printf 'FAILED the installing line: %s\n' "$out"
    failures=$((failures + 1))
fi
((failures == 0))
