#!/usr/bin/env bash
# What the two commands' setup downloads and installs on a clean Debian 12 machine, as apt
# itself reckons it: makes a minimal Debian 12 root with mmdebstrap (as root; the package
# mmdebstrap) in a temporary directory, and asks apt in it what installing each set of
# ./scripts/setup.sh would take. Installs nothing there and changes nothing here. The figures
# are those the README quotes.
#
#   measure-setup.sh [ROOT]    ROOT: a clean root made before (kept), in place of a new one
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ] || ! command -v mmdebstrap >/dev/null 2>&1; then
  echo "measure-setup: needs root and mmdebstrap (apt-get install mmdebstrap)" >&2
  exit 1
fi
if [ $# -gt 1 ]; then
  echo "measure-setup: unexpected argument '$2' (one ROOT at most)" >&2
  exit 2
fi

if [ $# -eq 1 ]; then
  root=$1
else
  root=$(mktemp -d /tmp/qexintro-clean-root.XXXXXX)
  trap 'rm -rf "$root"' EXIT
  echo "measure-setup: making a minimal Debian 12 root in $root" >&2
  mmdebstrap --quiet --variant=minbase --mode=root bookworm "$root" http://deb.debian.org/debian >&2
fi
chroot "$root" apt-get update -qq >&2

# Bytes to download and to install for a set of packages, from apt's "Need to get" and "After
# this operation" lines (SI units, as apt prints them).
reckon() {
  chroot "$root" env LC_ALL=C apt-get install --no-install-recommends --assume-no "$@" 2>/dev/null |
    awk 'function bytes(n, unit) { return n * (unit == "GB" ? 1e9 : unit == "MB" ? 1e6 : unit == "kB" ? 1e3 : 1) }
         /^Need to get/ { sub(",", "", $4); get = bytes($4, $5) }
         /^After this operation/ { sub(",", "", $4); use = bytes($4, $5) }
         END { printf "%d %d\n", get, use }'
}

mapfile -t run_set < <(./scripts/setup.sh --list)
mapfile -t test_set < <(./scripts/setup.sh --list --tests)
read -r run_get run_use < <(reckon "${run_set[@]}")
read -r all_get all_use < <(reckon "${test_set[@]}")
mb() { awk -v b="$1" 'BEGIN { printf "%.0f MB", b / 1e6 }'; }
echo "./scripts/run-intro.sh (setup.sh):         download $(mb "$run_get"), installed $(mb "$run_use")"
echo "./scripts/test-all.sh adds (setup.sh --tests): download $(mb $((all_get - run_get))), installed $(mb $((all_use - run_use)))"
echo "both, from a clean machine:                 download $(mb "$all_get"), installed $(mb "$all_use")"
