#!/usr/bin/env bash
# Prints a checksum of every kind of output the programs make, for checking that a change meant to
# keep behaviour keeps every byte: run it on a build before and after, and diff the two lists.
#   scripts/output-checksums.sh BUILD_DIR OUT_FILE
# It covers frame logs, WAVs and GF1 traces of several runs (seeds, a key time, no card, another
# card), PNG dumps, a fatal heap error's text, a small .mkv, gusplay WAVs of the shared test
# modules, introtool's decodes and the made data files. The .mkv bytes depend on FFmpeg's version:
# compare lists made on one machine.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 BUILD_DIR OUT_FILE" >&2; exit 2; }
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
out=$2
mods=${QEX_TESTDATA_DIR:-$repo/../shared/testdata}/mods
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
intro="$build/host/intro"
gusplay="$build/tools/gusplay/gusplay"
introtool="$build/tools/introtool/introtool"
"$introtool" make-assets "$t/data" >/dev/null
run() {  # NAME, then intro's options: its text, with the exit code where it is not 0
  local name=$1
  shift
  "$intro" --headless --data "$t/data" "$@" >"$t/$name.txt" 2>&1 || echo "exit $?" >>"$t/$name.txt"
}
run s0 --seed 0 --frame-log "$t/s0.log" --wav "$t/s0.wav" --gf1-trace "$t/s0.trace" \
  --dump-frames 1,300,700,1160,1400,1900,2100,2600 --dump-dir "$t/dump"
run s1 --seed 12345 --key-at 40000 --frame-log "$t/s1.log" --wav "$t/s1.wav"
run nc --seed 7 --no-card --frame-log "$t/nc.log"
run cb --seed 7 --card-base 0x240 --card-memory 256 --wav "$t/cb.wav" --gf1-trace "$t/cb.trace"
run heap --seed 7 --heap 100
run rec --seed 3 --record "$t/r.mkv" --record-size 320x240
if [ -d "$mods" ]; then
  mods=$(cd "$mods" && pwd)
  for m in "$mods"/*.mod; do
    n=$(basename "$m" .mod)
    "$gusplay" "$m" --wav "$t/g-$n.wav" --seconds 20 >"$t/g-$n.txt" 2>&1 || echo "exit $?" >>"$t/g-$n.txt"
  done
else
  echo "output-checksums: no shared test modules in $mods (set QEX_TESTDATA_DIR): gusplay left out" >&2
fi
for f in qex present intro2; do "$introtool" qim-decode "$t/data/$f.qim" "$t/$f.png" >/dev/null; done
"$introtool" scx-decode "$t/data/credits.scx" "$t/credits.png" >/dev/null
(
  cd "$t"
  find . -type f ! -name '*.txt' -print0 | sort -z | xargs -0 sha256sum
  for x in *.txt; do
    echo "== $x"
    sed -e "s#$t#T#g" -e "s#$mods#MODS#g" "$x"
  done
) >"$out"
