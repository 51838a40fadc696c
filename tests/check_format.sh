#!/usr/bin/env bash
# Fails when a C++ file of the project (src/, tests/, fuzz/, bench/, web/)
# differs from what clang-format 14 makes of it with .clang-format, and names
# the files. With --fix, formats them in place instead.
#   bash tests/check_format.sh [--fix] [source directory]
# Exits with 77 (skipped) where clang-format 14 is not installed: another
# version formats some lines differently.
set -euo pipefail
fix=no
if [ "${1:-}" = --fix ]; then fix=yes; shift; fi
source_dir=${1:-$(dirname "$0")/..}
cd "$source_dir"

clang_format=
for candidate in clang-format-14 clang-format; do
  if command -v "$candidate" >/dev/null && "$candidate" --version | grep -q 'version 14\.'; then
    clang_format=$candidate
    break
  fi
done
[ -n "$clang_format" ] || { echo "clang-format 14 not found: the style is not checked"; exit 77; }

mapfile -t files < <(find src tests fuzz bench web -name node_modules -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print | sort)
[ "$fix" = no ] || exec "$clang_format" -i "${files[@]}"
unformatted=()
for file in "${files[@]}"; do
  # The first of clang-format's complaints about each file, to go by.
  if ! complaints=$("$clang_format" --dry-run -Werror "$file" 2>&1); then
    unformatted+=("$file")
    head -n 12 <<<"$complaints"
  fi
done
if ((${#unformatted[@]})); then
  echo "${#unformatted[@]} of ${#files[@]} files differ from .clang-format (bash tests/check_format.sh --fix formats them):"
  printf '  %s\n' "${unformatted[@]}"
  exit 1
fi
echo "${#files[@]} files as .clang-format has them"
