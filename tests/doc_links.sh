#!/bin/sh
# Every relative link of the README and its guides (and of HACKING.md where
# there is one) leads to a file: run on the source tree, and on the folder
# that an install puts them in.
# usage: doc_links.sh DIR
dir=$1
status=0
[ -f "$dir/README.md" ] || { echo "$dir/README.md is missing"; exit 1; }
[ -n "$(ls "$dir"/docs/*.md 2>/dev/null)" ] || { echo "$dir/docs holds no guides"; exit 1; }
for file in "$dir/README.md" "$dir/HACKING.md" "$dir"/docs/*.md; do
  [ -f "$file" ] || continue
  for target in $(grep -oE '\]\([^) ]+\)' "$file" | sed 's/^](//; s/)$//'); do
    case $target in
      http://* | https://* | mailto:* | '#'*) continue ;;
    esac
    [ -e "$(dirname "$file")/${target%%#*}" ] || { echo "$file: no file for the link $target"; status=1; }
  done
done
exit $status
