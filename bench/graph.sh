#!/usr/bin/env bash
# Drawing every dialogue of the scale game in one --graph run against
# decompiling the same dialogues to D in one run.
#
# The output goes to a memory file system (/dev/shm, else $TMPDIR), a fresh
# directory per run, as in dialogue.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
game=$(ensure_scale_game "$build")
cd "$game"
tmp_root=/dev/shm
[ -w "$tmp_root" ] || tmp_root=${TMPDIR:-/tmp}
work=$(mktemp -d "$tmp_root/tavik-graph.XXXXXX")
trap 'rm -rf "$work"' EXIT
export TEMP=$work

mkdir "$work/dlg"
"$tavik" --game . --out "$work/dlg" --biff-get '.*\.DLG' >/dev/null
mapfile -t dialogues < <(cd "$work/dlg" && ls)
count=${#dialogues[@]}
[ "$count" -gt 0 ] || { echo "graph: the scale game has no dialogues"; exit 1; }

graph() { "$tavik" --game . --out "$(mktemp -d "$work/out.XXXXXX")" --graph "${dialogues[@]}"; }
decompile() { "$tavik" --game . --out "$(mktemp -d "$work/out.XXXXXX")" "${dialogues[@]}"; }
t=$(best_of 3 graph)
base=$(best_of 3 decompile)
report "graph: $count DLG to .dot vs to D" "$t" "$base" 2
mkdir "$work/last"
"$tavik" --game . --out "$work/last" --graph "${dialogues[@]}" >"$work/screen.txt"
printf '  %d .dot files, %d bytes; %d unreachable states, %d missing targets listed\n' \
  "$(ls "$work"/last/*.dot | wc -l)" "$(cat "$work"/last/*.dot | wc -c)" \
  "$(grep -c 'is unreachable$' "$work/screen.txt" || true)" \
  "$(grep -c 'leads to missing state' "$work/screen.txt" || true)"
