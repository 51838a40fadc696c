#!/usr/bin/env bash
# The Debian package as a user meets it: it holds what it should (the
# .tar.gz beside it the same tree), passes lintian, names its fields and the packages of the
# libraries that its programs load, installs, runs, serves a CMake project
# against /usr, and goes away again whole.
#   bash tests/package/check_deb.sh build/package/tgahex_1.0.0-1_amd64.deb
# after `cmake --workflow --preset package` (CTest runs it there as its
# last step). Without dpkg it exits with 77 (skipped); as a user other than
# root, or with tgahex installed already, with 77 after the checks of the
# files, before the install.
set -euo pipefail
fail() { echo "$*" >&2; exit 1; }
[ $# -eq 1 ] || fail "usage: bash $0 PACKAGE.deb"
command -v dpkg >/dev/null || { echo "dpkg not found: the .deb is not checked"; exit 77; }
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
deb=$(realpath "$1")
[ -f "$deb" ] || fail "no $1: cpack --preset package makes it"
version=$(dpkg-deb -f "$deb" Version | sed 's/-[^-]*$//')
tgz=$(echo "$(dirname "$deb")/tgahex-$version"-linux-*.tar.gz)
work=$(dirname "$deb")/deb-check
rm -rf "$work" && mkdir -p "$work"

# The files, under /usr, and the same in the .tar.gz.
dpkg-deb -c "$deb" | awk '{print $NF}' | sed -n 's|^\./usr/||p' | grep -v '/$' | grep . | sort > "$work/deb-files.txt"
for path in bin/tgahex bin/hexpreview bin/tgaprepare share/man/man1/tgahex.1.gz share/man/man1/hexpreview.1.gz \
            share/man/man1/tgaprepare.1.gz share/doc/tgahex/README.md \
            share/doc/tgahex/LICENSE share/doc/tgahex/copyright share/doc/tgahex/changelog.gz share/doc/tgahex/changelog.Debian.gz \
            share/tgahex/palette-323.png share/tgahex/palette-323.hex \
            lib/cmake/tgahex/tgahexConfig.cmake lib/cmake/tgahex/tgahexConfigVersion.cmake lib/cmake/tgahex/tgahexWords.cmake; do
  grep -qx "$path" "$work/deb-files.txt" || fail "the .deb lacks /usr/$path"
done
grep -qx share/lintian/overrides/tgahex "$work/deb-files.txt" || fail "the .deb lacks lintian's override"
# The .tar.gz: the same tree but for what only a Debian package has.
tar -tzf "$tgz" | sed 's|^[^/]*/||' | grep -v '/$' | grep . | sort > "$work/tgz-files.txt"
grep -vx -e share/doc/tgahex/changelog.Debian.gz -e share/lintian/overrides/tgahex "$work/deb-files.txt" > "$work/deb-common-files.txt"
cmp "$work/deb-common-files.txt" "$work/tgz-files.txt" || fail "the .tar.gz and the .deb hold different files"
for field in Package Version Section Maintainer Description; do
  [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "the .deb has no $field field"
done

# Debian's own checks: no error and no warning (the one tag that the
# package overrides says why in usr/share/lintian/overrides/tgahex).
if command -v lintian >/dev/null; then
  lintian --info --pedantic "$deb" > "$work/lintian.txt" 2>&1 || true
  cat "$work/lintian.txt"
  ! grep -q '^[EW]:' "$work/lintian.txt" || fail "lintian finds errors or warnings in the .deb"
else
  echo "lintian not found: the .deb is not checked against Debian's policy"
fi

# Depends names the package of every library that the packaged programs
# link to, and nothing else (nothing at all for a static program): the
# libraries each names itself (NEEDED), found where ldd finds them; what
# those load in turn is their packages' to depend on.
dpkg-deb -x "$deb" "$work/tree"
for program in tgahex hexpreview tgaprepare; do
  binary=$work/tree/usr/bin/$program
  needed=$(objdump -p "$binary" | awk '$1 == "NEEDED" {print $2}')
  { ldd "$binary" || true; } | awk '$3 ~ /^\// {print $1, $3}' | while read -r name library; do
    printf '%s\n' "$needed" | grep -qxF "$name" || continue
    dpkg -S "$library" 2>/dev/null || dpkg -S "$(readlink -f "$library")"
  done
done | cut -d: -f1 | sort -u > "$work/libraries-packages.txt"
{ dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/(.*//; s/[[:space:]]//g' | grep . || true; } | sort -u > "$work/depends.txt"
cmp "$work/libraries-packages.txt" "$work/depends.txt" || fail "the .deb's Depends are not the programs' libraries"

[ "$(id -u)" -eq 0 ] || { echo "the .deb's files and fields are right; not root: its install is not checked"; exit 77; }
# The check removes the package again: it leaves alone one installed already.
if dpkg-query -W -f='${Status}' tgahex 2>/dev/null | grep -q "ok installed"; then
  echo "the .deb's files and fields are right; tgahex is installed already: its install is not checked (dpkg -r tgahex first)"
  exit 77
fi

dpkg -i "$deb"
trap 'dpkg -r tgahex >/dev/null 2>&1 || true' EXIT
dpkg -L tgahex > "$work/installed-files.txt"
dpkg -S "$(command -v tgahex)" | grep -q '^tgahex:' || fail "tgahex on PATH is not the packaged one"
[ "$(tgahex --version)" = "tgahex $version" ] || fail "tgahex --version does not give the package's version"
dpkg -S "$(man -w tgahex)" | grep -q '^tgahex:' || fail "man -w tgahex does not find the packaged page"

# A project that converts its pictures at build time finds the package in
# /usr and gets what tgahex and tgaprepare write by hand.
# Its artist's PNG (the packaged palette) is prepared by the packaged
# tgaprepare, with a PATH whose convert and magick fail.
consumer=$work/consumer
mkdir -p "$consumer/src" "$consumer/no-imagemagick"
cp -r "$source_dir/tests/package/consumer/." "$consumer/src/"
cp "$source_dir/examples/test-card.tga" "$consumer/src/logo.tga"
cp "$source_dir/examples/test-card.tga" "$consumer/src/splash.tga"
# A picture without pixels: 16 x 0, 24 bits, top row first.
printf '\0\0\2\0\0\0\0\0\0\0\0\0\20\0\0\0\30\40' > "$consumer/src/empty.tga"
sed -i 's/ sideways.jpg//' "$consumer/src/art/CMakeLists.txt"
cp /usr/share/tgahex/palette-323.png "$consumer/src/art/photo.png"
for program in convert magick; do
  printf '#!/bin/sh\nexit 1\n' > "$consumer/no-imagemagick/$program"
  chmod +x "$consumer/no-imagemagick/$program"
done
PATH=$consumer/no-imagemagick:$PATH cmake -S "$consumer/src" -B "$consumer/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
grep -qx 'tgahex_DIR:PATH=/usr/lib/cmake/tgahex' "$consumer/build/CMakeCache.txt" || fail "find_package did not find /usr/lib/cmake/tgahex"
PATH=$consumer/no-imagemagick:$PATH cmake --build "$consumer/build"
tgahex "$source_dir/examples/test-card.tga" "$consumer/by-hand.hex"
cmp "$consumer/build/images/splash.hex" "$consumer/by-hand.hex"
cmp "$consumer/build/screens/gen2/splash.hex" "$consumer/by-hand.hex"
tgaprepare --size 320x240 "$consumer/src/art/photo.png" "$consumer/by-hand.hex"
cmp "$consumer/build/art/photo.hex" "$consumer/by-hand.hex" || fail "PREPARE's hex file is not tgaprepare's"
tgahex "$consumer/build/art/photo.tga" "$consumer/by-hand.hex"
cmp "$consumer/build/art/photo.hex" "$consumer/by-hand.hex"
grep -rq -e '/usr/bin/tgaprepare' "$consumer/build" --include=build.make || fail "PREPARE did not run the packaged tgaprepare"

dpkg -r tgahex
trap - EXIT
# What is left of the package's paths are directories that other packages
# fill.
while read -r path; do
  if [ -e "$path" ] && ! { [ -d "$path" ] && [ -n "$(ls -A "$path")" ]; }; then
    fail "dpkg -r left $path behind"
  fi
done < "$work/installed-files.txt"
echo "$(basename "$deb"): its files, fields, install, programs, CMake package and removal are right"
