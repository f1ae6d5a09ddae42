#!/usr/bin/env bash
# Instructions per second of sound of each player in bench_player (one pass of each test module,
# 44,100 Hz stereo, linear interpolation), counted by callgrind inside the render loop only.
#
#   bench/instructions.sh [BUILD_DIR] [PLAYER...]   (default build/default, all four players)
set -euo pipefail
build=${1:-build/default}
shift || true
players=("$@")
[ ${#players[@]} -eq 0 ] && players=(ours libopenmpt libxmp libmikmod)
bench="$build/bench/bench_player"
[ -x "$bench" ] || { echo "instructions.sh: no $bench (build the default preset first)" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "instructions.sh: valgrind is not installed (scripts/setup.sh)" >&2; exit 2; }
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT

printf '%-12s %16s %10s %14s\n' player instructions "sound s" "per s of sound"
for p in "${players[@]}"; do
  case $p in
    ours) loop=RenderLoopOurs ;;
    libopenmpt) loop=RenderLoopLibopenmpt ;;
    libxmp) loop=RenderLoopLibxmp ;;
    libmikmod) loop=RenderLoopLibmikmod ;;
    *) echo "instructions.sh: unknown player '$p' (ours, libopenmpt, libxmp, libmikmod)" >&2; exit 2 ;;
  esac
  valgrind --tool=callgrind --callgrind-out-file="$t/$p.out" "--toggle-collect=*$loop*" \
    "$bench" --rounds 1 --players "$p" >"$t/$p.txt" 2>"$t/$p.err" ||
    { echo "instructions.sh: $p failed under callgrind:" >&2; tail -5 "$t/$p.err" >&2; exit 1; }
  ir=$(awk '/^(summary|totals):/ {print $2; exit}' "$t/$p.out")
  sound=$(awk '/^all seven/ {print $4}' "$t/$p.txt")
  awk -v p="$p" -v ir="$ir" -v s="$sound" \
    'BEGIN { printf "%-12s %16.0f %10.1f %12.2f M\n", p, ir, s, ir / s / 1e6 }'
done
grep -h '^GF1 mixer path' "$t"/ours.txt 2>/dev/null || true
