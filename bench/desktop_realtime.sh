#!/usr/bin/env bash
# The desktop front end over one run in real time, with a scripted user (keys, seeks; see
# bench/desktop_realtime/main.cpp): how far the picture trails the sound heard, each key's time to
# the picture, each seek's time to its target's frame, audio blocks, the spread of the retrace
# intervals (intro thread) and of the presents (main thread), the whole process's processor share
# over the run, and its peak memory.
#
#   bench/desktop_realtime.sh [--build DIR] [--device] [--gpu] [--seconds S]
#
# The intro's desktop run (bench_desktop_realtime: the desktop front end, watched) runs on the
# default data files in an X server of its own (Xvfb, 1280 x 1024), with
# SDL's silent audio driver unless --device asks for the default audio device, and with SDL's
# software renderer unless --gpu lets SDL choose (on Xvfb that is OpenGL on the processor). After
# S seconds (default 45; the scripted run ends by itself after about 21 s) it gets SIGTERM, which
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
env -u WAYLAND_DISPLAY "${env_args[@]}" "$intro" "$work/stats" --data "$data" --seed 1000 >/dev/null 2>"$work/err" &
pid=$!
for _ in $(seq $((seconds * 10))); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -TERM "$pid" 2>/dev/null || true
status=0
wait "$pid" || status=$?
[ "$status" = 0 ] || { echo "bench: the run ended with $status:" >&2; cat "$work/err" >&2; exit 1; }
[ -s "$work/err" ] && { echo "intro said:"; cat "$work/err"; }

stats="$work/stats"
grep -v -E '^(retrace|mode|present) ' "$stats"
