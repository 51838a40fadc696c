#!/usr/bin/env bash
# The Windows zip: the programs, their README, changes and licence, the
# notices of the runtime linked into them, the manual pages as troff and as
# text, the palette, the pictures that the README shows, the CMake package
# naming tgahex.exe, and the browser workbench when a site was built to go
# in; inside each program the application manifest (long paths, UTF-8) and
# the version resource, and no symbol table.
#   bash tests/package/check_zip.sh build/windows [workbench site]
# after `cmake --workflow --preset windows` (CTest runs it there as its last
# step). Without unzip it exits with 77 (skipped).
set -euo pipefail
fail() { echo "$*" >&2; exit 1; }
[ $# -ge 1 ] && [ $# -le 2 ] || fail "usage: bash $0 BUILD_DIRECTORY [SITE]"
command -v unzip >/dev/null || { echo "unzip not found: the Windows package is not checked"; exit 77; }
build=$1
site=${2:-}
zip=$(echo "$build"/tgahex-*-windows-x86_64.zip)
[ -f "$zip" ] || fail "no Windows zip in $build: cpack --preset windows makes it"

files=(tgahex.exe hexpreview.exe tgaprepare.exe README.md CHANGELOG.md LICENSE licences/mingw-w64.txt licences/gcc.txt palette-323.png palette-323.hex cmake/tgahexConfig.cmake cmake/tgahexHexFiles.cmake
       man/tgahex.1 man/hexpreview.1 man/tgaprepare.1 man/tgahex.txt man/hexpreview.txt man/tgaprepare.txt docs/making-the-tga.md docs/build.md docs/windows.md docs/workbench.md docs/benchmark.md
       docs/test-card-before.png docs/test-card-after.png docs/test-card-dithered.png docs/web-workbench.png)
if [ -n "$site" ] && [ -d "$site" ]; then
  files+=(web/index.html web/workbench_pure.js web/workbench_memory.js web/workbench.js web/workbench.css web/tgahex-wasm.js web/fflate.js)
else
  echo "no workbench site built${site:+ in $site}: the zip is checked without it"
fi
unzip -l "$zip" > "$build/package-contents.txt"
for file in "${files[@]}"; do
  grep -q "$file" "$build/package-contents.txt" || fail "the Windows package lacks $file"
done
unzip -p "$zip" '*/cmake/tgahexTargets-release.cmake' | grep -q '/tgahex\.exe"' ||
  fail "the Windows CMake package does not name tgahex.exe"
version=$(basename "$zip" | sed 's/^tgahex-//; s/-windows-x86_64\.zip$//')
unzip -p "$zip" '*/licences/mingw-w64.txt' | grep -q 'mingw-w64-libraries/winpthreads' ||
  fail "licences/mingw-w64.txt holds no notice of winpthreads"
unzip -p "$zip" '*/man/tgaprepare.txt' | grep -q '^NAME' || fail "man/tgaprepare.txt is not the page as text"
! unzip -p "$zip" '*/man/tgaprepare.txt' | grep -qP '\x08|\x1b' || fail "man/tgaprepare.txt holds overstrikes or escapes"
for program in tgahex hexpreview tgaprepare; do
  grep -q longPathAware "$build/$program.exe" || fail "$program.exe carries no manifest"
  # The version resource's strings are UTF-16.
  strings -el "$build/$program.exe" > "$build/$program-strings.txt"
  grep -qx "$program.exe" "$build/$program-strings.txt" || fail "$program.exe's version resource does not name it"
  grep -A1 -x FileVersion "$build/$program-strings.txt" | grep -qx "$version" ||
    fail "$program.exe's version resource does not give $version"
  objdump -t "$build/$program.exe" | grep -q 'no symbols' || fail "$program.exe is not stripped"
done
# Every link of the README and its guides leads to a file of the zip.
unpacked=$build/package-unpacked
rm -rf "$unpacked" && mkdir -p "$unpacked" && unzip -q "$zip" -d "$unpacked"
sh "$(dirname "$0")/../doc_links.sh" "$(echo "$unpacked"/tgahex-*)" || fail "the zipped README or a guide links to a file the zip lacks"
echo "$(basename "$zip"): its files, its links, its CMake package and the programs' manifests, versions and stripping are right"
