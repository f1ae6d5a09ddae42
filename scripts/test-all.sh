#!/usr/bin/env bash
# Sets up, builds and runs every test, as continuous integration does: installs what the tests
# need besides what the programs need (./scripts/setup.sh --tests); checks the formatting;
# builds with warnings as errors and runs the tests in the normal build, under AddressSanitizer
# and UndefinedBehaviorSanitizer, and under ThreadSanitizer; then the web page's build
# (WebAssembly, with Debian's emscripten), checked against the normal build under node and in
# headless Chromium; then runs each fuzz target for a short while (QEX_FUZZ_SECONDS, default 30 s
# each; 0 skips the fuzz stage). QEX_TESTDATA_DIR=DIR names the shared test files for every
# build, where they are not beside the checkout.
set -euo pipefail
cd "$(dirname "$0")/.."

fuzz_seconds="${QEX_FUZZ_SECONDS:-30}"
if ! [[ "$fuzz_seconds" =~ ^[0-9]+$ ]]; then
  echo "test-all: QEX_FUZZ_SECONDS must be a whole number of seconds" >&2
  exit 2
fi

# Line tables are all the debug information a test report needs, and a third quicker to build.
configure=(-DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DQEX_LINE_TABLES_ONLY=ON)
if [ -n "${QEX_TESTDATA_DIR:-}" ]; then
  configure+=("-DQEX_TESTDATA_DIR=$QEX_TESTDATA_DIR")
fi

start=$SECONDS
current=""
timings=()
# Starts the named stage ("" after the last one) and notes how long the one before took.
stage() {
  if [ -n "$current" ]; then
    timings+=("$(printf '%-14s %5d s' "$current" $((SECONDS - stage_start)))")
  fi
  current=$1
  stage_start=$SECONDS
  if [ -n "$current" ]; then echo "== $current ==" >&2; fi
}

stage "setup"
./scripts/setup.sh --tests
stage "format"
./scripts/check-format.sh
# Warnings are errors in every build made here (the setting stays in the build's cache).
for preset in default debug tsan; do
  stage "$preset build"
  cmake --preset "$preset" "${configure[@]}" -DQEX_BUILD_TESTS=ON >/dev/null
  cmake --build --preset "$preset"
  stage "$preset tests"
  ctest --preset "$preset"
done
if command -v emcc >/dev/null 2>&1; then
  stage "wasm build"
  cmake --preset wasm "${configure[@]}" >/dev/null
  cmake --build --preset wasm
  stage "wasm tests"
  ctest --preset wasm
fi
if [ "$fuzz_seconds" -gt 0 ]; then
  stage "fuzz build"
  cmake --preset fuzz "${configure[@]}" >/dev/null
  cmake --build --preset fuzz --target fuzz_targets
  stage "fuzz smoke"
  QEX_FUZZ_SECONDS="$fuzz_seconds" ./scripts/fuzz-smoke.sh
fi
stage ""
echo "== every stage passed, in $((SECONDS - start)) s ==" >&2
printf '  %s\n' "${timings[@]}" >&2
