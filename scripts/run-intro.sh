#!/usr/bin/env bash
# Sets up, builds and runs the intro on its default data files.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default
exec ./build/default/host/intro --data ./build/default/data "$@"
