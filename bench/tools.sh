#!/usr/bin/env bash
# The authoring tools on generated inputs (bench/make_tools_inputs): --cmp of
# two 16 MB files against cmp -l, --tlkcmp of the scale game's DIALOG.TLK
# against loading both tables, --automate of 2,000 files against cat and
# against 1,000 files; each against a baseline measured in the same run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
game=$(ensure_scale_game "$build")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/make_tools_inputs" "$work" "$game/dialog.tlk"
cd "$work"

t=$(best_of 5 "$tavik" --nogame --textout out.txt --cmp-from a.bin --cmp-to b.bin)
base=$(best_of 5 bash -c 'cmp -l a.bin b.bin >cmp.txt')
report "tools: --cmp of 16 MB (1% changed) vs cmp -l" "$t" "$base" 3

cp "$game/dialog.tlk" first.tlk
t=$(best_of 5 "$tavik" --nogame --textout out.txt --tlkcmp-from first.tlk --tlkcmp-to changed.tlk)
# Loading both tables: one as the game's table, the other merged into it.
base=$(best_of 5 "$tavik" --nogame --tlkin first.tlk --tlkmerge changed.tlk)
report "tools: --tlkcmp of 100,000 strings vs loading both" "$t" "$base" 2

t2000=$(best_of 5 "$tavik" --game "$game" --textout out.txt --automate items)
t1000=$(best_of 5 "$tavik" --game "$game" --textout out.txt --automate items/half)
start=$(best_of 5 "$tavik" --game "$game" --textout out.txt)
base=$(best_of 5 bash -c 'cat items/* >/dev/null 2>&1')
work2000=$(echo "$t2000 - $start" | bc -l)
work1000=$(echo "$t1000 - $start" | bc -l)
report "tools: --automate of 2,000 files vs cat" "$t2000" "$base" 100
report "tools: --automate work, 2,000 vs 2x 1,000 files" "$work2000" "$(echo "$work1000 * 2" | bc -l)" 1.3
