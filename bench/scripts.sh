#!/usr/bin/env bash
# Scripts on the scale game (build/scale-game, generated once; its 6,000 BCS
# resources are extracted first): decompiling every script in one run and
# compiling them all back, each against `wc -w` over the BAF text; the round
# trip must give the same bytes and the IDS tables must be read once per
# run. Input and output on a memory file system (/dev/shm); each timed run
# writes into a folder emptied beforehand, untimed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
source "$here/lib.sh"
game=$(ensure_scale_game "$build")
work=$(scratch_dir memory scripts)
trap 'rm -rf "$work"' EXIT
echo "scripts: input and output in $work ($(fs_label "$work"))"
mkdir -p "$work/in" "$work/baf" "$work/bcs"
(cd "$game" && "$tavik" --game . --out "$work/in" --biff-get 'BC[0-9]+' >/dev/null 2>&1) || true
bcs_files=("$work"/in/*.BCS)
[ -f "${bcs_files[0]}" ] || { echo "scripts: the scale game has no scripts"; exit 1; }
cd "$game"

"$tavik" --game . --out "$work/baf" "${bcs_files[@]}" >/dev/null
baf_files=("$work"/baf/*.baf)
fresh_out="rm -rf '$work/out' && mkdir '$work/out'"
pair "scripts: decompile ${#bcs_files[@]} BCS vs wc -w BAF" 5 --setup-a "$fresh_out" \
  "$tavik" --game . --out "$work/out" "${bcs_files[@]}" :: wc -w "${baf_files[@]}"
pair "scripts: compile ${#baf_files[@]} BAF vs wc -w BAF" 5 --setup-a "$fresh_out" \
  "$tavik" --game . --out "$work/out" "${baf_files[@]}" :: wc -w "${baf_files[@]}"

"$tavik" --game . --out "$work/bcs" "${baf_files[@]}" >/dev/null
bad=0
for f in "${bcs_files[@]}"; do
  name=$(basename "$f" .BCS)
  cmp -s "$f" "$work/bcs/$name.bcs" || bad=$((bad + 1))
done
echo "scripts: round trip: $bad of ${#bcs_files[@]} scripts differ"
"$tavik" --game . --out "$work/baf" --log "$work/run.log" "${bcs_files[0]}" "${bcs_files[1]}" >/dev/null
reads=$(grep -c '^\[TRIGGER.IDS\] parsed' "$work/run.log" || true)
echo "scripts: TRIGGER.IDS read $reads time(s) in a run of two scripts"
