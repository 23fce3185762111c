#!/usr/bin/env bash
# REPLACE_TEXTUALLY of a one-byte literal over a 16 MB buffer with 100,000
# matches (through patch_bench, as a mod's patch), against sed 's/x/y/g' on
# the same bytes; and the same patch over 4 MB with 25,000 matches, to show
# the time grows linearly with the buffer. Inputs and outputs on a memory
# file system (/dev/shm).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
source "$here/lib.sh"
tool=$build/patch_bench
work=$(scratch_dir memory patch)
trap 'rm -rf "$work"' EXIT
echo "patch: files in $work ($(fs_label "$work"))"
"$tool" gen "$work/big.txt" 16 100000
"$tool" gen "$work/small.txt" 4 25000
"$tool" replace "$work/big.txt" | cmp - <(sed 's/x/y/g' "$work/big.txt") ||
  { echo "patch: REPLACE_TEXTUALLY and sed disagree"; exit 1; }
pair "patch: REPLACE_TEXTUALLY 16 MB vs sed" 3 --stdout "$work/out" \
  "$tool" replace "$work/big.txt" :: sed 's/x/y/g' "$work/big.txt"
pair "patch: REPLACE_TEXTUALLY 16 MB vs 4 MB (linear: 4)" 5 --stdout "$work/out" \
  "$tool" replace "$work/big.txt" :: "$tool" replace "$work/small.txt"
