#!/usr/bin/env bash
# gusplay MODULE --wav OUT.wav against libxmp's and libmikmod's renders of the same length
# (bench_peer_render), as whole processes the way a user runs them: for each shared test module,
# the median CPU time (user + system, /usr/bin/time over ten processes, whose clock counts in
# hundredths) of one process of each, over RUNS such measurements taken in turn (ours, theirs,
# ours, ...), and the median of the ratios pair by pair. Each process first has the file it writes
# removed, so that neither pays for replacing the one the run before left.
#
#   bench/render_process.sh [BUILD_DIR] [RUNS]   (default build/default, 7 runs)
set -euo pipefail
build=${1:-build/default}
runs=${2:-7}
repo=$(cd "$(dirname "$0")/.." && pwd)
mods=${QEX_TESTDATA_DIR:-$repo/../shared/testdata}/mods
gusplay="$build/tools/gusplay/gusplay"
peer="$build/bench/bench_peer_render"
for tool in "$gusplay" "$peer" /usr/bin/time; do
  [ -x "$tool" ] || { echo "render_process.sh: no $tool (build the default preset first)" >&2; exit 2; }
done
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT

cpu() {  # the CPU seconds of one process of the command, from ten
  /usr/bin/time -f '%U %S' -o "$t/time" sh -c \
    'for i in 1 2 3 4 5 6 7 8 9 10; do rm -f "$0"; "$@" >/dev/null 2>&1; done' "$t/out.wav" "$@"
  awk '{printf "%.4f\n", ($1 + $2) / 10}' "$t/time"
}
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

printf '%-30s %8s %8s %7s %10s %7s\n' module ours libxmp ratio libmikmod ratio
for m in area1-game area2-game area3-game fridge-in-space_from_reg-zbb high-score over-theme \
  tecnoballz; do
  module="$mods/$m.mod"
  "$gusplay" "$module" --wav "$t/length.wav" >/dev/null
  frames=$(( ($(stat -c %s "$t/length.wav") - 44) / 4 ))
  : >"$t/ours"
  line=$(printf '%-30s' "$m")
  for player in libxmp libmikmod; do
    : >"$t/theirs"
    : >"$t/ratio"
    for _ in $(seq "$runs"); do
      a=$(cpu "$gusplay" "$module" --wav "$t/out.wav")
      b=$(cpu "$peer" "$player" "$module" "$t/out.wav" "$frames")
      echo "$a" >>"$t/ours"
      echo "$b" >>"$t/theirs"
      awk -v a="$a" -v b="$b" 'BEGIN {printf "%.3f\n", (b > 0 ? a / b : 0)}' >>"$t/ratio"
    done
    [ "$player" = libxmp ] && line+=$(printf ' %8s' "$(median <"$t/ours")")
    line+=$(printf ' %8s %7s' "$(median <"$t/theirs")" "$(median <"$t/ratio")")
  done
  echo "$line"
done
