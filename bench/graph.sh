#!/usr/bin/env bash
# Drawing every dialogue of the scale game in one --graph run against
# decompiling the same dialogues to D in one run. The output goes to a
# memory file system (/dev/shm), a folder emptied before each run, untimed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
source "$here/lib.sh"
game=$(ensure_scale_game "$build")
cd "$game"
work=$(scratch_dir memory graph)
trap 'rm -rf "$work"' EXIT
export TEMP=$work
echo "graph: output in $work ($(fs_label "$work"))"

mkdir "$work/dlg"
"$tavik" --game . --out "$work/dlg" --biff-get '.*\.DLG' >/dev/null
mapfile -t dialogues < <(cd "$work/dlg" && ls)
count=${#dialogues[@]}
[ "$count" -gt 0 ] || { echo "graph: the scale game has no dialogues"; exit 1; }

fresh_out="rm -rf '$work/out' && mkdir '$work/out'"
pair "graph: $count DLG to .dot vs to D" 2 --setup "$fresh_out" \
  "$tavik" --game . --out "$work/out" --graph "${dialogues[@]}" :: \
  "$tavik" --game . --out "$work/out" "${dialogues[@]}"
mkdir "$work/last"
"$tavik" --game . --out "$work/last" --graph "${dialogues[@]}" >"$work/screen.txt"
dots=("$work"/last/*.dot)
printf '  %d .dot files, %d bytes; %d unreachable states, %d missing targets listed\n' \
  "${#dots[@]}" "$(cat "${dots[@]}" | wc -c)" \
  "$(grep -c 'is unreachable$' "$work/screen.txt" || true)" \
  "$(grep -c 'leads to missing state' "$work/screen.txt" || true)"
