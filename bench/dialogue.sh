#!/usr/bin/env bash
# Decompiling every dialogue of the scale game in one run, into D text alone
# and into D and TRA text (--trans), against `cat` of the text that run
# writes; and the run's peak memory against the total size of the DLG files.
#
# The output goes to a memory file system (/dev/shm): the benchmark measures
# the program's work, not the disk's. Each timed run writes into a folder
# emptied beforehand, untimed (a file that replaces another is synced first).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
source "$here/lib.sh"
game=$(ensure_scale_game "$build")
cd "$game"
work=$(scratch_dir memory dialogue)
trap 'rm -rf "$work"' EXIT
export TEMP=$work
echo "dialogue: output in $work ($(fs_label "$work"))"

# Every dialogue of the game, extracted once for their names and total size.
mkdir "$work/dlg"
"$tavik" --game . --out "$work/dlg" --biff-get '.*\.DLG' >/dev/null
mapfile -t dialogues < <(cd "$work/dlg" && ls)
count=${#dialogues[@]}
[ "$count" -gt 0 ] || { echo "dialogue: the scale game has no dialogues"; exit 1; }
dlg_bytes=$(cat "$work/dlg"/* | wc -c)

# decompile_pair LABEL GOAL OPTION...: the decompile of every dialogue
# against cat of the files one such run writes.
decompile_pair() {
  local label=$1 goal=$2
  shift 2
  rm -rf "$work/ref" && mkdir "$work/ref"
  "$tavik" --game . --out "$work/ref" "$@" "${dialogues[@]}" >/dev/null
  local text=("$work"/ref/*)
  printf '  %d DLG files, %d bytes -> %d files, %d bytes\n' "$count" "$dlg_bytes" \
    "${#text[@]}" "$(cat "${text[@]}" | wc -c)"
  pair "dialogue: $count DLG to $label vs cat" "$goal" \
    --setup-a "rm -rf '$work/out' && mkdir '$work/out'" \
    "$tavik" --game . --out "$work/out" "$@" "${dialogues[@]}" :: cat "${text[@]}"
}
decompile_pair "D" 3
decompile_pair "D+TRA (--trans)" 5 --trans

rm -rf "$work/out" && mkdir "$work/out"
peak=$(peak_kb "$tavik" --game . --out "$work/out" --trans "${dialogues[@]}")
memory_line "dialogue: --trans peak memory" "$peak" $(((5 * dlg_bytes + 20 * 1024 * 1024) / 1024)) \
  "5 x DLG bytes + 20 MB"
