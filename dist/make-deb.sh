#!/usr/bin/env bash
# Makes the Debian package of a build: qexintro_<version>_<arch>.deb in OUT_DIR, from the
# build's own installation into /usr (programs and front-end modules stripped, the data, the man
# pages, the desktop entry and its icons), with its library dependencies as dpkg-shlibdeps
# computes them. The `deb` target runs it (cmake --build --preset default --target deb).
#
#   make-deb.sh [--uncompressed] BUILD_DIR OUT_DIR
#
# --uncompressed: the package's files stored as they are (dpkg-deb -Znone), for a quick package
# of a large build (a sanitizer build's test); the default is xz, as Debian's own.
#
# Needs dpkg-dev (dpkg-shlibdeps) besides dpkg-deb. Writes the package under a temporary name and
# renames it when it is complete; prints its path.
set -euo pipefail

compression=xz
if [ "${1:-}" = "--uncompressed" ]; then
  compression=none
  shift
fi
if [ $# -ne 2 ]; then
  echo "usage: make-deb.sh [--uncompressed] BUILD_DIR OUT_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
out=$2
source=$(cd "$(dirname "$0")/.." && pwd)
for tool in dpkg-deb dpkg-shlibdeps gzip strip; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "make-deb: $tool is not installed (./scripts/setup.sh --tests installs it)" >&2
    exit 1
  fi
done
if [ ! -d "$out" ]; then
  echo "make-deb: there is no directory '$out'" >&2
  exit 2
fi

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
maintainer=$(sed -n 's/^QEX_DEB_MAINTAINER:STRING=//p' "$build/CMakeCache.txt")
if [ -z "$version" ] || [ -z "$maintainer" ]; then
  echo "make-deb: '$build' is not a configured qexintro build" >&2
  exit 2
fi

deb=$out/qexintro_${version}_${arch}.deb
work=$(mktemp -d "${TMPDIR:-/tmp}/qexintro-deb.XXXXXX")
trap 'rm -rf "$work" "$deb.part-$$"' EXIT
root=$work/root

# The build's installation, as `cmake --install` makes it. The component named: its manifest is
# a file of its own (install_manifest_Unspecified.txt), so that a `cmake --install` of the same
# build at the same time (the install test) does not write the same file.
DESTDIR=$root cmake --install "$build" --prefix /usr --component Unspecified >/dev/null
# Stripped as Debian's own packages are (dh_strip): no debugging symbols, no compiler notes.
for program in "$root"/usr/bin/*; do
  strip --remove-section=.comment --remove-section=.note "$program"
done
for module in "$root"/usr/lib/qexintro/*.so; do
  strip --remove-section=.comment --remove-section=.note --strip-unneeded "$module"
  chmod 0644 "$module"
done

# Debian's layout: man pages compressed, the .so page a link, the copyright and changelog.
find "$root/usr/share/man" -type f -name '*.[0-9]' -exec gzip -9n {} +
if [ -f "$root/usr/share/man/man6/qexintro.6.gz" ]; then
  rm "$root/usr/share/man/man6/qexintro.6.gz"
  ln -s intro.6.gz "$root/usr/share/man/man6/qexintro.6.gz"
fi
doc=$root/usr/share/doc/qexintro
mkdir -p "$doc"
cp "$source/dist/copyright" "$doc/copyright"
# The package's own changelog: this version, dated by the last commit where there is one (so that
# two packages of one tree are the same bytes).
date=$(git -C "$source" log -1 --format=%cD 2>/dev/null || true)
[ -n "$date" ] || date=$(date -R)
printf 'qexintro (%s) unstable; urgency=low\n\n  * This version, built from its source tree.\n\n -- %s  %s\n' \
  "$version" "$maintainer" "$date" | gzip -9n >"$doc/changelog.gz"
find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -exec chmod go-w {} +

# The libraries the programs and modules link, as Debian names their packages.
mkdir -p "$work/debian" "$root/DEBIAN"
printf 'Source: qexintro\n\nPackage: qexintro\nArchitecture: any\n' >"$work/debian/control"
mapfile -t elves < <(find "$root/usr/bin" "$root/usr/lib" -type f)
depends=$(cd "$work" && dpkg-shlibdeps -O -e"${elves[@]}" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
rm -r "$work/debian"

installed_size=$(du -sk --apparent-size "$root/usr" | cut -f1)
cat >"$root/DEBIAN/control" <<EOF
Package: qexintro
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $installed_size
Depends: $depends
Section: misc
Priority: optional
Description: 1994 PC demo intro with Gravis UltraSound music, on a software PC
 A faithful, modern implementation of a 1994 PC demo intro: VGA mode 13h
 scenes, run-length-packed pictures, a letter scroller and a MOD player driving
 a Gravis UltraSound GF1, on software models of the PC it was written for.
 .
 intro runs it in a window with sound, headless and deterministic, or to a
 video file; gusplay plays MOD modules through its player and the sound card
 model; introtool converts the intro's file formats to and from PNG.
EOF
(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

SOURCE_DATE_EPOCH=$(date -d "$date" +%s) \
  dpkg-deb --root-owner-group "-Z$compression" --build "$root" "$deb.part-$$" >/dev/null
mv "$deb.part-$$" "$deb"
echo "$deb"
