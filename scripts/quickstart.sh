#!/usr/bin/env bash
# The two commands of the README's quick start, on a fresh Debian or Ubuntu machine, as root or
# as a user with sudo:
#
#   scripts/quickstart.sh example   installs what the programs need, builds them, converts the
#                                   bundled example into build/chime.klng and shows klnginfo's
#                                   report of it
#   scripts/quickstart.sh test      installs what the tests need, builds the programs and every
#                                   test program, and runs every test (CI's last step)
set -euo pipefail
cd "$(dirname "$0")/.."
case ${1:-} in
    example)
        bash scripts/install_missing.sh programs
        cmake --workflow --preset example
        ;;
    test)
        bash scripts/install_missing.sh programs tests
        cmake --workflow --preset test
        ;;
    *)
        echo "usage: scripts/quickstart.sh example|test" >&2
        exit 2
        ;;
esac
