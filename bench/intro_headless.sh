#!/usr/bin/env bash
# The whole intro headless with no outputs, as fast as the machine allows: its speed as a factor
# of real time, its peak memory and its instruction count.
#   bench/intro_headless.sh [options] BUILD_DIR [OTHER_INTRO]
#     --runs N          timed runs (default 30)
#     --core C          the core every run is pinned to (default 9)
#     --no-callgrind    leave out the instruction count (valgrind's callgrind)
# Each run is `intro --headless --data BUILD_DIR/data --seed 0`, started with posix_spawn and
# timed from the spawn to its end: process start-up and exit count, as for a user. The intro's
# length is its retraces at 70 per second (from one run's frame log). The figure is the median
# and the best of the runs, as x real time; the peak memory is the largest resident set of one
# more run under /usr/bin/time. With OTHER_INTRO (another build's program) the two alternate run by run on the same core,
# so that a change is measured against its base under the same load.
set -euo pipefail
runs=30
core=9
callgrind=1
while [ $# -gt 0 ]; do
  case $1 in
    --runs | --core)
      [ $# -ge 2 ] || { echo "intro_headless: $1 needs a value" >&2; exit 2; }
      if [ "$1" = --runs ]; then runs=$2; else core=$2; fi
      shift 2 ;;
    --no-callgrind) callgrind=0; shift ;;
    -*) echo "intro_headless: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] && [ $# -le 2 ] || {
  echo "usage: $0 [--runs N] [--core C] [--no-callgrind] BUILD_DIR [OTHER_INTRO]" >&2
  exit 2
}
[ -d "$1" ] || { echo "intro_headless: no build directory $1" >&2; exit 2; }
build=$(cd "$1" && pwd)
intro=$build/host/intro
other=${2:-}
data=$build/data
[ -x "$intro" ] || { echo "intro_headless: no program $intro" >&2; exit 2; }
[ -z "$other" ] || [ -x "$other" ] || { echo "intro_headless: no program $other" >&2; exit 2; }
[ -f "$data/intro.dat" ] || { echo "intro_headless: no data files in $data" >&2; exit 2; }
case $runs in '' | *[!0-9]* | 0) echo "intro_headless: --runs needs a count" >&2; exit 2 ;; esac
case $core in '' | *[!0-9]*) echo "intro_headless: --core needs a core number" >&2; exit 2 ;; esac

t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
"$intro" --headless --data "$data" --seed 0 --frame-log "$t/frames.log" >/dev/null
retraces=$(wc -l <"$t/frames.log")

taskset -c "$core" python3 - "$runs" "$retraces" "$data" "$intro" $other <<'EOF'
import os, statistics, sys, time

runs, retraces, data = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
programs = sys.argv[4:]
seconds = retraces / 70
null = os.open(os.devnull, os.O_WRONLY)

def run(program):
    args = [program, "--headless", "--data", data, "--seed", "0"]
    start = time.perf_counter_ns()
    pid = os.posix_spawn(program, args, os.environ,
                         file_actions=[(os.POSIX_SPAWN_DUP2, null, 1)])
    _, status = os.waitpid(pid, 0)
    elapsed = (time.perf_counter_ns() - start) / 1e9
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"intro_headless: {program} failed ({status})")
    return elapsed

for program in programs:  # one untimed run each: the files in the page cache
    run(program)
times = {p: [] for p in programs}
for _ in range(runs):
    for program in programs:
        times[program].append(run(program))
print(f"intro: {retraces} retraces = {seconds:.2f} s; {runs} runs, core {os.sched_getaffinity(0)}")
for program in programs:
    median, best = statistics.median(times[program]), min(times[program])
    print(f"{program}")
    print(f"  median {median * 1e3:7.2f} ms = {seconds / median:6.0f}x real time")
    print(f"  best   {best * 1e3:7.2f} ms = {seconds / best:6.0f}x real time")
if len(programs) == 2:
    a, b = (statistics.median(times[p]) for p in programs)
    print(f"median ratio first/second {a / b:.3f}")
EOF

for program in "$intro" $other; do
  # posix_spawn above shares Python's memory until the exec, so that child's peak would be
  # Python's: the peak is taken from GNU time's fork instead.
  /usr/bin/time -f %M -o "$t/rss.txt" "$program" --headless --data "$data" --seed 0 >/dev/null
  printf '%s: peak resident memory %s KB\n' "$program" "$(cat "$t/rss.txt")"
done
if [ "$callgrind" = 1 ]; then
  for program in "$intro" $other; do
    valgrind --tool=callgrind --callgrind-out-file="$t/callgrind.out" \
      "$program" --headless --data "$data" --seed 0 >/dev/null 2>"$t/callgrind.txt"
    count=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$t/callgrind.txt")
    printf '%s: %s instructions (callgrind)\n' "$program" "$count"
  done
fi
