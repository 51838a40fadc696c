#!/bin/sh
# Every file of the programs' source, the tools, the fuzzers and the
# benchmark is named in HACKING.md's layout table: by its path, by a
# pattern such as src/tga_image.*, or by its folder's row (src/engine/).
# Only the table's first column counts.
# usage: source_layout.sh DIR
dir=$1
hacking=$dir/HACKING.md
[ -f "$hacking" ] || { echo "$hacking is missing"; exit 1; }
# The code spans of the first column of the table under "Layout of the tree".
names=$(sed -n '/^## Layout of the tree/,/^## /p' "$hacking" | grep '^| `' | cut -d'|' -f2 | grep -oE '`[^`]+`' | tr -d '`')
[ -n "$names" ] || { echo "$hacking: no layout table under \"Layout of the tree\""; exit 1; }
status=0
cd "$dir" || exit 1
for file in $(find src tools fuzz bench -type f | LC_ALL=C sort); do
  named=no
  for name in $names; do
    case $name in
      */) case $file in "$name"*) named=yes ;; esac ;;
      *) case $file in $name) named=yes ;; esac ;;
    esac
    [ $named = yes ] && break
  done
  [ $named = yes ] || { echo "HACKING.md's layout table names neither $file nor its folder"; status=1; }
done
exit $status
