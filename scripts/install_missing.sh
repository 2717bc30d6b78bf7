#!/usr/bin/env bash
# Installs those of the named Debian packages that are not installed yet, with apt-get: as root
# directly, otherwise through sudo. A name that is a group of scripts/packages.txt stands for
# its packages.
#
#   scripts/install_missing.sh programs            # what the programs need
#   scripts/install_missing.sh tests qemu-user     # a group and a package
set -euo pipefail
list="$(dirname "$0")/packages.txt"
packages=()
for name in "$@"; do
    group=$(awk -v g="$name" '$1 == g { $1 = ""; print }' "$list")
    if [[ -n $group ]]; then
        read -r -a more <<<"$group"
        packages+=("${more[@]}")
    else
        packages+=("$name")
    fi
done
missing=()
for p in "${packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
((${#missing[@]})) || exit 0

# What a user who may not install hands to someone who may, word for word.
ask_administrator() {
    {
        printf 'install_missing.sh: %s\n' "$1"
        printf 'Ask an administrator of this machine to run, as root:\n\n'
        printf '    apt-get update && apt-get install --no-install-recommends %s\n\n' "${missing[*]}"
        printf 'then run this again.\n'
    } >&2
    exit 1
}

as_root=()
if [[ $(id -u) != 0 ]]; then
    command -v sudo >/dev/null 2>&1 ||
        ask_administrator "installing needs root or sudo, and this user has neither: ${missing[*]}"
    as_root=(sudo)
fi
printf 'installing %s (this may take a minute or two)\n' "${missing[*]}"
if ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq ||
    ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; then
    # Through sudo, a refusal (no sudo rights) looks the same as any failure.
    ((${#as_root[@]})) && ask_administrator "installing through sudo failed: ${missing[*]}"
    echo "install_missing.sh: apt-get could not install: ${missing[*]}" >&2
    exit 1
fi
