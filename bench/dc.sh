#!/usr/bin/env bash
# The dialogue compiler on the scale game, in one run:
#  - every dialogue decompiled into D text (with and without --trans) and
#    compiled back in one run: the bytes must equal the originals, and the
#    compile is timed against `wc -w` over the same D text (target <= 15x);
#  - a D file with 10,000 and one with 100,000 new distinct strings: the time
#    per string of the larger may be at most 2x that of the smaller.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
make_game=${MAKE_SCALE_GAME:-$(dirname "$tavik")/make_scale_game}

# On a memory file system when there is one: the benchmark measures the
# program's work, not the disk's flushes.
tmp_root=/dev/shm
[ -w "$tmp_root" ] || tmp_root=${TMPDIR:-/tmp}
work=$(mktemp -d "$tmp_root/tavik-dc-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
game=$work/game
mkdir -p "$game"
"$make_game" "$game" >/dev/null
cd "$game"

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

# compile_fresh ARGS...: one compile run into a fresh output directory.
runs=0
compile_fresh() {
  runs=$((runs + 1))
  local out=$work/out$runs
  mkdir -p "$out"
  "$tavik" --game . --out "$out" "$@"
  last_out=$out
}

check_round_trip() {
  local label=$1 out=$2 bad=0
  for name in "${names[@]}"; do
    upper=$(echo "$name" | tr '[:lower:]' '[:upper:]')
    cmp -s "$(original_of "$name")" "$out/$upper" || bad=$((bad + 1))
  done
  echo "dc: round trip $label: $((${#names[@]} - bad)) of ${#names[@]} dialogues identical"
}

d_files=("$work"/d/*.D)
compile_fresh "${d_files[@]}" >"$work/compile.log" 2>&1
grep -q "ERROR" "$work/compile.log" && echo "dc: compile reported errors (see $work/compile.log)"
check_round_trip "DLG -> D -> DLG" "$last_out"

t_files=()
for f in "$work"/t/*.D; do t_files+=("${f%.D}.TRA" "$f"); done
compile_fresh "${t_files[@]}" >"$work/compile-trans.log" 2>&1
check_round_trip "DLG -> D+TRA -> DLG" "$last_out"

t=$(best_of 3 compile_fresh "${d_files[@]}")
base=$(best_of 5 wc -w "${d_files[@]}")
report "dc: compile ${#names[@]} D files vs wc -w" "$t" "$base" 15
t=$(best_of 3 compile_fresh "${t_files[@]}")
base=$(best_of 5 wc -w "${t_files[@]}")
report "dc: compile D+TRA files vs wc -w (no target)" "$t" "$base" 1000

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
t0=$(best_of 3 compile_fresh "$work/new1.d")
t10=$(best_of 3 compile_fresh "$work/new10k.d")
t100=$(best_of 3 compile_fresh "$work/new100k.d")
# Seconds per 1,000 strings, so that the report's columns show them.
per10=$(echo "$t10 / 10" | bc -l)
per100=$(echo "$t100 / 100" | bc -l)
report "dc: per 1,000 new strings, 100,000 vs 10,000" "$per100" "$per10" 2
per10=$(echo "($t10 - $t0) / 10" | bc -l)
per100=$(echo "($t100 - $t0) / 100" | bc -l)
report "dc: same, start-up (one string) subtracted" "$per100" "$per10" 2
