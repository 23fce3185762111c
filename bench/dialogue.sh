#!/usr/bin/env bash
# Decompiling every dialogue of the scale game in one run (with --trans)
# against `cat` of the D and TRA text that run writes, and the run's peak
# memory against the total size of the DLG files.
#
# The game and the output live on a memory file system (/dev/shm, else
# $TMPDIR): the benchmark measures the program's work, not the disk's
# flushes (every file written is synced before it replaces its target).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
tavik=${TAVIK:-$here/../build/tavik}
tmp_root=/dev/shm
[ -w "$tmp_root" ] || tmp_root=${TMPDIR:-/tmp}
work=$(mktemp -d "$tmp_root/tavik-dialogue.XXXXXX")
trap 'rm -rf "$work"' EXIT

game=$work/game
"$(dirname "$tavik")/make_scale_game" "$game" >/dev/null
cd "$game"
mkdir -p "$work/dlg" "$work/out"
# Every dialogue of the game, extracted, for their names and total size.
"$tavik" --out "$work/dlg" --biff-get '.*\.DLG' >/dev/null
mapfile -t dialogues < <(cd "$work/dlg" && ls)
count=${#dialogues[@]}
dlg_bytes=$(cat "$work/dlg"/* | wc -c)
[ "$count" -gt 0 ] || { echo "dialogue: the scale game has no dialogues"; exit 1; }

run() { "$tavik" --out "$work/out" --trans "${dialogues[@]}"; }
t=$(best_of 3 run)
text_bytes=$(cat "$work/out"/*.D "$work/out"/*.TRA | wc -c)
base=$(best_of 5 sh -c "cat '$work/out'/*.D '$work/out'/*.TRA")
report "dialogue: $count DLG to D+TRA (--trans) vs cat" "$t" "$base" 5
printf '  %d DLG files, %d bytes; %d bytes of D and TRA text\n' "$count" "$dlg_bytes" "$text_bytes"

peak=$(peak_kb "$tavik" --out "$work/out" --trans "${dialogues[@]}")
limit_kb=$(((5 * dlg_bytes + 20 * 1024 * 1024) / 1024))
ratio=$(echo "($peak * 1024 - 20 * 1024 * 1024) / $dlg_bytes" | bc -l)
verdict=ok
[ "$peak" -gt "$limit_kb" ] && verdict=LARGE
printf '%-48s %8d KB vs %8d KB  (peak - 20 MB) / DLG bytes %5.2f (target <= 5) %s\n' \
  "dialogue: peak memory vs 5 x DLG + 20 MB" "$peak" "$limit_kb" "$ratio" "$verdict"
