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

as_root=()
if [[ $(id -u) != 0 ]]; then
    if ! command -v sudo >/dev/null 2>&1; then
        echo "install_missing.sh: needs root or sudo to install: ${missing[*]}" >&2
        exit 1
    fi
    as_root=(sudo)
fi
printf 'installing %s\n' "${missing[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
