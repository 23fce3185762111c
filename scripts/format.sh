#!/usr/bin/env bash
# Formats every C++ file the repository tracks with the repository's
# .clang-format: scripts/format.sh formats them in place, scripts/format.sh
# --check only lists the files that differ and fails when there is one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
check=0
case ${1:-} in
  --check) check=1 ;;
  "") ;;
  *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac
format=${CLANG_FORMAT:-clang-format}
command -v "$format" >/dev/null || { echo "format: needs $format" >&2; exit 1; }
mapfile -t files < <(git ls-files '*.cc' '*.h' | sort -u)
if [ "$check" -eq 0 ]; then
  "$format" --style=file -i "${files[@]}"
  exit 0
fi
differ=0
for f in "${files[@]}"; do
  if ! "$format" --style=file "$f" | cmp -s - "$f"; then
    echo "$f"
    differ=1
  fi
done
exit "$differ"
