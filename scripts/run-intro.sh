#!/usr/bin/env bash
# Sets up, builds and runs the intro on its default data files. Where there is no display, the
# intro is recorded to intro.mp4 in the directory this script was started from.
set -euo pipefail
here=$PWD
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
./scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default
cd "$here"
exec "$repo/build/default/host/intro" --data "$repo/build/default/data" "$@"
