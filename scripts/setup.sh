#!/usr/bin/env bash
# Installs the Debian packages that qexintro needs, by need, and does nothing when they are all
# present. Runs apt-get as root, or through sudo.
#
#   setup.sh                 what building and running the programs needs (./scripts/run-intro.sh)
#   setup.sh --tests         that, and what the tests, benchmarks, fuzzing, the web page and the
#                            Debian package need (./scripts/test-all.sh)
#   setup.sh --list [--tests]  prints the package names, one a line, and installs nothing
set -euo pipefail

# The compilers and the libraries the three programs link: zlib and libpng (PNG files), SDL2 (the
# window and the sound), FFmpeg (the recorder).
run_packages=(
  cmake ninja-build g++ pkg-config
  zlib1g-dev libpng-dev
  libsdl2-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
)
# The format check; clang for the fuzz targets; the test and benchmark libraries and the outside
# MOD players compared with; Xvfb and the X client libraries for the window's tests; emscripten,
# chromium and node for the web page (python3 unpacks its release in the test); dpkg-dev and
# lintian for the Debian package; groff to check the man pages.
test_packages=(
  clang-format
  clang libclang-rt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libopenmpt-dev libxmp-dev libmikmod-dev valgrind
  xvfb xauth libx11-dev libxtst-dev
  emscripten chromium nodejs
  dpkg-dev lintian python3
  groff-base
)

list=false
tests=false
for argument in "$@"; do
  case "$argument" in
    --list) list=true ;;
    --tests) tests=true ;;
    *)
      echo "setup: unexpected argument '$argument' (--tests, --list)" >&2
      exit 2
      ;;
  esac
done

packages=("${run_packages[@]}")
if $tests; then packages+=("${test_packages[@]}"); fi
if $list; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "setup: these packages are missing and there is neither root nor sudo to install them: ${missing[*]}" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q >&2
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
