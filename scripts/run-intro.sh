#!/usr/bin/env bash
# Sets up, builds and runs the intro on its default data files: installs only the packages that
# building and running the programs need (./scripts/setup.sh), builds the three programs and the
# data, and runs `intro` with this script's options. Where there is no display, the intro is
# recorded to intro.mp4 in the directory this script was started from.
set -euo pipefail
here=$PWD
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
./scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target intro gusplay introtool intro_data
cd "$here"
exec "$repo/build/default/host/intro" --data "$repo/build/default/data" "$@"
