#!/usr/bin/env bash
# Game resources on the scale game (build/scale-game, generated once):
#  - --biff-get of 5,000 and 20,000 names against `cp -r` of the same files,
#    into a folder on the disk and into one on a memory file system;
#  - the time per name of 5,000 names against that of 1,000 drawn the same
#    way, the fixed start-up (a run with no names) subtracted from both;
#  - --strfind, the extra time over the bare start-up against `grep -i`
#    printing the same lines;
#  - start-up memory, and BIFC inflation (bifc_bench) against a bare
#    uncompress() loop over the same chunks.
# Only the work is timed: the removal of the previous run's folder is an
# untimed setup step.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
source "$here/lib.sh"
game=$(ensure_scale_game "$build")
cd "$game"
disk=$(scratch_dir disk resources)
memory=$(scratch_dir memory resources)
trap 'rm -rf "$disk" "$memory"' EXIT
export TEMP=$disk
echo "resources: disk folder $disk ($(fs_label "$disk")), memory folder $memory ($(fs_label "$memory"))"

# (awk reads to the end: a reader that stops early would end the script
# with SIGPIPE under pipefail)
"$tavik" --game . --list-files 2>/dev/null | grep -v '^\[' >"$disk/all-names"
# spread N: N names spread evenly over the whole list, so that every count
# draws the same mix of types and archives.
spread() {
  awk -v n="$1" -v t="$(wc -l <"$disk/all-names")" \
    'int((NR - 1) * n / t) != int(NR * n / t)' "$disk/all-names"
}
for n in 1000 5000 20000; do spread "$n" >"$disk/names$n"; done

# extraction_pair FS_DIR FS_NAME N: --biff-get of N names against cp -r of
# the extracted files, both into fresh folders on FS_DIR.
extraction_pair() {
  local dir=$1 label=$2 n=$3
  local names=()
  mapfile -t names <"$disk/names$n"
  rm -rf "$dir/src" && mkdir "$dir/src"
  "$tavik" --game . --out "$dir/src" --biff-get-rest "${names[@]}" >/dev/null
  local pairs=()
  if [ "$label" = disk ]; then pairs=("${disk_pairs[@]}"); fi
  pair "resources: --biff-get $n names vs cp -r ($label, $(fs_label "$dir"))" 1.5 "${pairs[@]}" \
    --setup-a "rm -rf '$dir/out' && mkdir '$dir/out'" --setup-b "rm -rf '$dir/copy'" \
    "$tavik" --game . --out "$dir/out" --biff-get-rest "${names[@]}" :: \
    cp -r "$dir/src" "$dir/copy"
  rm -rf "$dir/src" "$dir/out" "$dir/copy"
}
for n in 5000 20000; do
  extraction_pair "$disk" disk "$n"
  extraction_pair "$memory" memory "$n"
done

mapfile -t names1000 <"$disk/names1000"
mapfile -t names5000 <"$disk/names5000"
pair "resources: --biff-get per name, 5,000 vs 1,000 (memory)" 1.3 --minus-a --minus-b --scale-b 5 \
  --setup "rm -rf '$memory/out' && mkdir '$memory/out'" \
  "$tavik" --game . --out "$memory/out" --biff-get-rest "${names5000[@]}" :: \
  "$tavik" --game . --out "$memory/out" --biff-get-rest "${names1000[@]}" :: \
  "$tavik" --game . --out "$memory/out"

# --strfind of one literal: the extra time over the same run without it,
# against grep printing the matching lines; both write to a file.
for case in "Kathra 2" "sword coast 1.5"; do
  pattern=${case% *}
  goal=${case##* }
  hits=$(grep -c -i "$pattern" strings.txt || true)
  pair "resources: --strfind '$pattern' ($hits hits, extra) vs grep -i" "$goal" \
    --minus-a --stdout "$memory/found" \
    "$tavik" --game . --strfind "$pattern" :: grep -i "$pattern" strings.txt :: "$tavik" --game .
done

bytes=$(($(stat -c %s chitin.key) + $(stat -c %s dialog.tlk) + $(stat -c %s dialogf.tlk)))
memory_line "resources: --string 0 peak memory" "$(peak_kb "$tavik" --game . --string 0)" \
  $((bytes * 3 / 2 / 1024 + 20480)) "1.5 x KEY+TLKs + 20 MB"

# BIFC inflation into the temporary archive (in $TEMP, on the disk) against
# a bare uncompress() loop over the same chunks, paired inside bifc_bench.
read -r ratio lo hi ours bare < <("$build/bifc_bench" data/Scale100.bif data/Scale101.bif \
  data/Scale102.bif data/Scale103.bif 2>&1 >/dev/null)
goal_line "resources: BIFC inflation vs bare uncompress() loop" "$ratio" 1.1 \
  "$(printf '(min %.2f max %.2f; median %.4fs vs %.4fs; temporary archive on %s)' \
    "$lo" "$hi" "$ours" "$bare" "$(fs_label "$TEMP")")"
