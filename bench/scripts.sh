#!/usr/bin/env bash
# Scripts on the scale game (build/scale-game, generated once; its 6,000 BCS
# resources are extracted first): decompiling every script in one run and
# compiling them all back, each against `wc -w` over the BAF text in the same
# run; the round trip must give the same bytes and the IDS tables must be
# read once per run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
game=$(ensure_scale_game "$build")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/baf" "$work/bcs"
extract() { (cd "$game" && "$tavik" --game . --out "$work/in" --biff-get 'BC[0-9]+' >/dev/null 2>&1) || true; }
[ -f "$game/chitin.key" ] && extract
if [ -z "$(ls "$work/in")" ]; then
  echo "scripts: generating the scale game in $game"
  rm -rf "$game"
  "$build/make_scale_game" "$game"
  extract
fi
cd "$game"
bcs_files=("$work"/in/*.BCS)

# Every timed run writes into a directory of its own: new files, as a user's
# run makes them (deleting thousands of files between runs would time the
# file system's reuse of their inodes instead).
run=0
decompile() {
  run=$((run + 1))
  mkdir -p "$work/baf$run"
  "$tavik" --game . --out "$work/baf$run" "${bcs_files[@]}"
}
compile() {
  run=$((run + 1))
  mkdir -p "$work/bcs$run"
  "$tavik" --game . --out "$work/bcs$run" "${baf_files[@]}"
}

"$tavik" --game . --out "$work/baf" "${bcs_files[@]}" >/dev/null
baf_files=("$work"/baf/*.baf)
t=$(best_of 3 decompile)
base=$(best_of 3 wc -w "${baf_files[@]}")
report "scripts: decompile ${#bcs_files[@]} BCS vs wc -w BAF" "$t" "$base" 10
t=$(best_of 3 compile)
report "scripts: compile ${#baf_files[@]} BAF vs wc -w BAF" "$t" "$base" 10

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
