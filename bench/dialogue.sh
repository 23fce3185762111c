#!/usr/bin/env bash
# Decompiling every dialogue of the scale game in one run (with --trans)
# against `cat` of the D and TRA text that run writes, and the run's peak
# memory against the total size of the DLG files.
#
# The output goes to a memory file system (/dev/shm, else $TMPDIR), a fresh
# directory per run: the benchmark measures the program's work, not the
# disk's flushes (a file that replaces another is synced first).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
game=$(ensure_scale_game "$build")
cd "$game"
tmp_root=/dev/shm
[ -w "$tmp_root" ] || tmp_root=${TMPDIR:-/tmp}
work=$(mktemp -d "$tmp_root/tavik-dialogue.XXXXXX")
trap 'rm -rf "$work"' EXIT
export TEMP=$work

# Every dialogue of the game, extracted once for their names and total size.
mkdir "$work/dlg"
"$tavik" --game . --out "$work/dlg" --biff-get '.*\.DLG' >/dev/null
mapfile -t dialogues < <(cd "$work/dlg" && ls)
count=${#dialogues[@]}
[ "$count" -gt 0 ] || { echo "dialogue: the scale game has no dialogues"; exit 1; }
dlg_bytes=$(cat "$work/dlg"/* | wc -c)

runs=0
decompile() {
  runs=$((runs + 1))
  mkdir "$work/out$runs"
  "$tavik" --game . --out "$work/out$runs" --trans "${dialogues[@]}"
}
t=$(best_of 3 decompile)
out=$work/out1  # what the first timed run wrote
text_bytes=$(cat "$out"/*.D "$out"/*.TRA | wc -c)
base=$(best_of 5 sh -c "cat '$out'/*.D '$out'/*.TRA")
report "dialogue: $count DLG to D+TRA (--trans) vs cat" "$t" "$base" 5
printf '  %d DLG files, %d bytes; %d D and TRA files, %d bytes\n' "$count" "$dlg_bytes" \
  "$(ls "$out" | wc -l)" "$text_bytes"

mkdir "$work/peak"
peak=$(peak_kb "$tavik" --game . --out "$work/peak" --trans "${dialogues[@]}")
limit_kb=$(((5 * dlg_bytes + 20 * 1024 * 1024) / 1024))
ratio=$(echo "($peak * 1024 - 20 * 1024 * 1024) / $dlg_bytes" | bc -l)
verdict=ok
[ "$peak" -le "$limit_kb" ] || verdict=LARGE
printf '%-48s %8d KB vs %8d KB  (peak - 20 MB) / DLG bytes %5.2f (target <= 5) %s\n' \
  "dialogue: peak memory vs 5 x DLG + 20 MB" "$peak" "$limit_kb" "$ratio" "$verdict"
