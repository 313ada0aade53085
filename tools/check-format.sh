#!/usr/bin/env bash
# Lists the C++ sources that clang-format (14, as .clang-format is written
# for) would change, and fails if there is any. With file arguments, checks
# only those. Changes nothing; to format a file: clang-format-14 -i FILE.
set -euo pipefail
cd "$(dirname "$0")/.."

format=clang-format-14
if ! command -v "$format" >/dev/null; then
  echo "check-format: $format not found; run tools/install-deps.sh" >&2
  exit 2
fi

if [ $# -gt 0 ]; then
  files=("$@")
else
  # Tracked files and new ones not yet added (but not what .gitignore names).
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h')
fi

unformatted=0
for f in "${files[@]}"; do
  if ! "$format" --style=file "$f" | cmp -s - "$f"; then
    echo "$f"
    unformatted=$((unformatted + 1))
  fi
done

if [ "$unformatted" -gt 0 ]; then
  echo "check-format: $unformatted of ${#files[@]} files not formatted as .clang-format says;" \
       "see the changes with: $format --style=file FILE | diff FILE -" >&2
  exit 1
fi
echo "check-format: all ${#files[@]} files formatted"
