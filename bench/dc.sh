#!/usr/bin/env bash
# The dialogue compiler on the scale game (build/scale-game, generated once):
#  - every dialogue decompiled into D text (with and without --trans) and
#    compiled back in one run: the bytes must equal the originals, and the
#    compile is timed against `wc -w` over the same text; the peak memory of
#    the D compile against the D bytes;
#  - a D file with 10,000 and one with 100,000 new distinct strings: the time
#    per string of the larger against that of the smaller, with and without
#    the fixed cost (a file of one string) subtracted.
# The output goes to a memory file system (/dev/shm), a folder emptied
# before each timed run, untimed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
source "$here/lib.sh"
game=$(ensure_scale_game "$build")
cd "$game"
work=$(scratch_dir memory dc)
trap 'rm -rf "$work"' EXIT
export TEMP=$work
echo "dc: output in $work ($(fs_label "$work"))"

mapfile -t names < <("$tavik" --game . --list-files 2>/dev/null | grep -i '\.DLG$' || true)
if [ ${#names[@]} -eq 0 ]; then
  echo "dc: the scale game holds no dialogues; nothing to measure"
  exit 1
fi
echo "dc: ${#names[@]} dialogues"

mkdir -p "$work/d" "$work/t" "$work/orig"
"$tavik" --game . --out "$work/d" "${names[@]}" >"$work/decompile.log"
"$tavik" --game . --out "$work/t" --trans "${names[@]}" >"$work/decompile-trans.log"
"$tavik" --game . --out "$work/orig" --biff-get '[^.]*\.DLG' >/dev/null

# The bytes each dialogue was decompiled from: override/ first, as the
# decompiler reads them.
original_of() {
  local name=$1
  if [ -f "override/$name" ]; then echo "override/$name"; else echo "$work/orig/$name"; fi
}

# compile_once LOG ARGS...: one compile run into a fresh $work/out.
compile_once() {
  local log=$1
  shift
  rm -rf "$work/out" && mkdir "$work/out"
  "$tavik" --game . --out "$work/out" "$@" >"$log" 2>&1
}

check_round_trip() {
  local label=$1 bad=0
  for name in "${names[@]}"; do
    upper=$(echo "$name" | tr '[:lower:]' '[:upper:]')
    cmp -s "$(original_of "$name")" "$work/out/$upper" || bad=$((bad + 1))
  done
  echo "dc: round trip $label: $((${#names[@]} - bad)) of ${#names[@]} dialogues identical"
}

d_files=("$work"/d/*.D)
compile_once "$work/compile.log" "${d_files[@]}"
grep -q "ERROR" "$work/compile.log" && echo "dc: compile reported errors (see $work/compile.log)"
check_round_trip "DLG -> D -> DLG"

t_files=()
for f in "$work"/t/*.D; do t_files+=("${f%.D}.TRA" "$f"); done
compile_once "$work/compile-trans.log" "${t_files[@]}"
check_round_trip "DLG -> D+TRA -> DLG"

fresh_out="rm -rf '$work/out' && mkdir '$work/out'"
pair "dc: compile ${#d_files[@]} D files vs wc -w" 3 --setup-a "$fresh_out" \
  "$tavik" --game . --out "$work/out" "${d_files[@]}" :: wc -w "${d_files[@]}"
pair "dc: compile ${#d_files[@]} D+TRA pairs vs wc -w" 3 --setup-a "$fresh_out" \
  "$tavik" --game . --out "$work/out" "${t_files[@]}" :: wc -w "${t_files[@]}"

rm -rf "$work/out" && mkdir "$work/out"
d_bytes=$(cat "${d_files[@]}" | wc -c)
memory_line "dc: compile peak memory" "$(peak_kb "$tavik" --game . --out "$work/out" "${d_files[@]}")" \
  $((d_bytes / 1024 + 50 * 1024)) "D bytes + 50 MB"

# New strings: one state per string, every text new to the table.
new_strings_d() {
  awk -v n="$1" 'BEGIN {
    print "BEGIN NEWSTR"
    for (i = 0; i < n; i++)
      printf "IF ~~ THEN BEGIN s%d SAY ~Fresh benchmark line %d~ IF ~~ THEN EXIT END\n", i, i
  }' >"$2"
}
new_strings_d 1 "$work/new1.d"
new_strings_d 10000 "$work/new10k.d"
new_strings_d 100000 "$work/new100k.d"
compile=("$tavik" --game . --out "$work/out")
pair "dc: time per new string, 100,000 vs 10,000" 2 --setup "$fresh_out" --scale-b 10 \
  "${compile[@]}" "$work/new100k.d" :: "${compile[@]}" "$work/new10k.d"
pair "dc: same, a one-string compile subtracted" 2 --setup "$fresh_out" --scale-b 10 \
  --minus-a --minus-b "${compile[@]}" "$work/new100k.d" :: "${compile[@]}" "$work/new10k.d" :: \
  "${compile[@]}" "$work/new1.d"
