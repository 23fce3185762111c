#!/usr/bin/env bash
# The authoring tools on generated inputs (bench/make_tools_inputs): --cmp of
# two 16 MB files against cmp -l, --tlkcmp of the scale game's DIALOG.TLK
# against loading both tables, --automate of 2,000 files against cat and
# against 1,000 files (the start-up, timed in the same rounds, subtracted).
# Inputs and outputs on a memory file system (/dev/shm).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
source "$here/lib.sh"
game=$(ensure_scale_game "$build")
work=$(scratch_dir memory tools)
trap 'rm -rf "$work"' EXIT
echo "tools: files in $work ($(fs_label "$work"))"
"$build/make_tools_inputs" "$work" "$game/dialog.tlk"
cd "$work"

# (cmp ends with status 1 when the files differ, as they do)
pair "tools: --cmp of 16 MB (1% changed) vs cmp -l" 3 --stdout "$work/cmp.txt" \
  "$tavik" --nogame --textout out.txt --cmp-from a.bin --cmp-to b.bin :: \
  sh -c 'cmp -l a.bin b.bin; [ $? -eq 1 ]'

cp "$game/dialog.tlk" first.tlk
# Loading both tables: one as the game's table, the other merged into it.
pair "tools: --tlkcmp of 100,000 strings vs loading both" 2 \
  "$tavik" --nogame --textout out.txt --tlkcmp-from first.tlk --tlkcmp-to changed.tlk :: \
  "$tavik" --nogame --search . --tlkin first.tlk --tlkmerge changed.tlk

mapfile -t items < <(find items -maxdepth 1 -type f | sort)
automate=("$tavik" --game "$game" --textout out.txt --automate)
pair "tools: --automate of ${#items[@]} files vs cat" 100 \
  "${automate[@]}" items :: cat "${items[@]}"
pair "tools: --automate work, 2,000 vs 2x 1,000 files" 1.3 --minus-a --minus-b --scale-b 2 \
  "${automate[@]}" items :: "${automate[@]}" items/half :: \
  "$tavik" --game "$game" --textout out.txt
