#!/usr/bin/env bash
# Installs those of the Debian packages named that are not installed yet; CI runs as root on a
# fresh machine, where the legs' tools may all be missing.
#
#   bash .ci/install_missing.sh PACKAGE...
set -euo pipefail
missing=()
for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
((${#missing[@]})) || exit 0
printf 'installing %s\n' "${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
