#!/usr/bin/env bash
# A short run of every libFuzzer target (fuzz/fuzz_*.cpp) of the fuzz build, each from its seed
# corpus fuzz/corpus/<target>/ when there is one (else from nothing): fails when any target
# reports a finding (crash, timeout, out of memory, leak) or does not run.
#
#   QEX_FUZZ_SECONDS=60   seconds per target (the default); the targets run side by side, one
#                         per core, so the whole smoke takes about
#                         ceil(targets / cores) x QEX_FUZZ_SECONDS
#
# Run after `cmake --preset fuzz && cmake --build --preset fuzz`. New inputs go to
# build/fuzz/smoke/<target>/corpus, never into the source tree; a finding is kept there beside
# the target's log.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${QEX_FUZZ_SECONDS:-60}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ] || [ "$seconds" -gt 86400 ]; then
  echo "fuzz-smoke: QEX_FUZZ_SECONDS must be a whole number of seconds from 1 to 86400" >&2
  exit 2
fi
bin=build/fuzz/fuzz
work=build/fuzz/smoke

targets=()
for source in fuzz/fuzz_*.cpp; do
  [ -e "$source" ] || continue
  name=$(basename "$source" .cpp)
  if [ ! -x "$bin/$name" ]; then
    echo "fuzz-smoke: $bin/$name is not built (cmake --build --preset fuzz)" >&2
    exit 1
  fi
  targets+=("$name")
done
[ ${#targets[@]} -gt 0 ] || { echo "fuzz-smoke: no fuzz targets in fuzz/" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
cores=$(nproc)

run_target() {
  local name=$1 dir="$work/$1"
  mkdir -p "$dir/corpus"
  local seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  # -timeout: one input may take this long (fuzz_module plays 4 s of music per input).
  "$bin/$name" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
    -artifact_prefix="$dir/" -print_final_stats=1 "$dir/corpus" "${seeds[@]}" \
    >"$dir/log" 2>&1
}

status=0
report() {
  local name=$1 rc=$2 dir="$work/$1"
  local runs
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$dir/log" | grep -o '[0-9]*$' || true)
  if [ "$rc" -eq 0 ]; then
    echo "fuzz-smoke: $name: no finding in ${seconds} s (${runs:-?} inputs run, corpus of $(ls "$dir/corpus" | wc -l))" >&2
  else
    status=1
    echo "fuzz-smoke: $name: FINDING (exit $rc); the end of $dir/log:" >&2
    tail -n 40 "$dir/log" | sed 's/^/    /' >&2
    local artifacts
    artifacts=$(find "$dir" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'timeout-*' -o -name 'oom-*' -o -name 'leak-*' \) | sort)
    if [ -n "$artifacts" ]; then echo "fuzz-smoke: $name: the input: $artifacts" >&2; fi
  fi
}

echo "fuzz-smoke: ${#targets[@]} targets, ${seconds} s each, $cores at a time" >&2
declare -A running=()  # process id -> target
wait_one() {
  local finished rc=0
  wait -n -p finished "${!running[@]}" || rc=$?
  report "${running[$finished]}" "$rc"
  unset "running[$finished]"
}
for name in "${targets[@]}"; do
  while [ ${#running[@]} -ge "$cores" ]; do wait_one; done
  run_target "$name" &
  running[$!]=$name
done
while [ ${#running[@]} -gt 0 ]; do wait_one; done
exit $status
