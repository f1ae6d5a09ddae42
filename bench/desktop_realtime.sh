#!/usr/bin/env bash
# The desktop front end over one whole run in real time: audio underruns, the spread of the
# retrace intervals (intro thread) and of the presents (main thread), the whole process's
# processor use during the pattern scene, and its peak memory.
#
#   bench/desktop_realtime.sh [--build DIR] [--device] [--gpu] [--seconds S]
#
# The intro's desktop run (bench_desktop_realtime: the desktop front end, watched) runs on the
# default data files in an X server of its own (Xvfb, 1280 x 1024), with
# SDL's silent audio driver unless --device asks for the default audio device, and with SDL's
# software renderer unless --gpu lets SDL choose (on Xvfb that is OpenGL on the processor). After
# S seconds (default 45: the whole intro and 14 s of the credits scene) it gets SIGTERM, which
# ends the run cleanly as Ctrl+C does (a script's background job ignores SIGINT); the front end
# then writes its measurements to the file named first on its command line.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build="$repo/build/default"
device=0
gpu=0
seconds=45
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --device) device=1; shift ;;
    --gpu) gpu=1; shift ;;
    --seconds) seconds=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--device] [--gpu] [--seconds S]" >&2; exit 2 ;;
  esac
done
intro="$build/bench/bench_desktop_realtime"
data="$build/data"
[ -x "$intro" ] || { echo "bench: no $intro (build first)" >&2; exit 1; }
[ -d "$data" ] || { echo "bench: no data directory $data (build first)" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "bench: Xvfb is not installed (Debian package xvfb)" >&2; exit 1; }

work=$(mktemp -d)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "bench: Xvfb did not start" >&2; exit 1; }

env_args=(DISPLAY=":$(cat "$work/display")" SDL_VIDEODRIVER=x11)
[ "$device" = 1 ] || env_args+=(SDL_AUDIODRIVER=dummy)
[ "$gpu" = 1 ] || env_args+=(SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0)
env -u WAYLAND_DISPLAY "${env_args[@]}" "$intro" "$work/stats" --data "$data" >/dev/null 2>"$work/err" &
pid=$!
sleep "$seconds"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" = 0 ] || { echo "bench: the run ended with $status:" >&2; cat "$work/err" >&2; exit 1; }
[ -s "$work/err" ] && { echo "intro said:"; cat "$work/err"; }

stats="$work/stats"
grep -v -E '^(retrace|mode|present) ' "$stats"
# The pattern scene: the 501 retraces after the third switch to mode 13h (the driver's, the
# starfield's own, then the driver's again right before the scene).
awk '
  $1 == "mode" && $2 == 19 { if (++sets == 3) first = $4 }
  $1 == "retrace" { wall[$2] = $3; cpu[$2] = $4 }
  END {
    last = first + 501
    if (first == "" || !(last in wall)) { print "pattern_scene_cpu_percent=unknown"; exit }
    printf "pattern_scene_cpu_percent=%.1f\n", 100 * (cpu[last] - cpu[first]) / (wall[last] - wall[first])
  }' "$stats"
