#!/usr/bin/env bash
# Sets up, builds and runs every test: once in the normal build, once under
# AddressSanitizer and UndefinedBehaviorSanitizer; then the web page's build (WebAssembly, with
# Debian's emscripten), checked against the normal build under node and in headless Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
for preset in default debug; do
  echo "== $preset build ==" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
if command -v emcc >/dev/null 2>&1; then
  echo "== wasm build ==" >&2
  cmake --preset wasm >/dev/null
  cmake --build --preset wasm
  ctest --preset wasm
fi
