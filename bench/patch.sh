#!/usr/bin/env bash
# REPLACE_TEXTUALLY of a one-byte literal over a 16 MB buffer with 100,000
# matches (through patch_bench, as a mod's patch), against sed 's/x/y/g' on
# the same bytes; and the same patch over 4 MB with 25,000 matches, to show
# the time grows linearly with the buffer.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
tool=$build/patch_bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tool" gen "$work/big.txt" 16 100000
"$tool" gen "$work/small.txt" 4 25000
"$tool" replace "$work/big.txt" | cmp - <(sed 's/x/y/g' "$work/big.txt") ||
  { echo "patch: REPLACE_TEXTUALLY and sed disagree"; exit 1; }
t=$(best_of 5 "$tool" replace "$work/big.txt")
base=$(best_of 5 sed 's/x/y/g' "$work/big.txt")
report "patch: REPLACE_TEXTUALLY 16 MB vs sed" "$t" "$base" 3
small=$(best_of 5 "$tool" replace "$work/small.txt")
report "patch: REPLACE_TEXTUALLY 16 MB vs 4 MB (linear: 4)" "$t" "$small" 5
