#!/usr/bin/env bash
# Game resources on the scale game (build/scale-game, generated once):
# start-up time and memory, --biff-get of 5,000 names, --strfind, BIFC
# decompression; each against a baseline measured in the same run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
game=$(ensure_scale_game "$build")
cd "$game"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TEMP=$work

# Start-up: load the KEY and both string tables, show one string.
t=$(best_of 20 "$tavik" --game . --string 5)
base=$(best_of 20 cat chitin.key dialog.tlk dialogf.tlk)
report "resources: --string 5 vs cat KEY+TLKs" "$t" "$base" 3
bytes=$(( $(stat -c %s chitin.key) + $(stat -c %s dialog.tlk) + $(stat -c %s dialogf.tlk) ))
peak=$(peak_kb "$tavik" --game . --string 5)
limit=$(( bytes * 3 / 2 / 1024 + 20480 ))
verdict=ok
[ "$peak" -le "$limit" ] || verdict=BIG
printf '%-48s %8d KB peak vs limit %d KB (1.5x files + 20 MB) %s\n' \
  "resources: --string 5 memory" "$peak" "$limit" "$verdict"

# --biff-get of literal names: every 8th resource, 1,000 and 5,000 of them;
# every 2nd, 20,000 of them.
# (awk reads to the end: a reader that stops early would end the script
# with SIGPIPE under pipefail)
"$tavik" --game . --list-files 2>/dev/null | grep -v '^\[' | awk 'NR % 8 == 1 && n++ < 5000' \
  >"$work/names"
"$tavik" --game . --list-files 2>/dev/null | grep -v '^\[' | awk 'NR % 2 == 1 && n++ < 20000' \
  >"$work/names20k"
extract() {  # extract N [LIST]: the first N names of LIST into a fresh directory
  rm -rf "$work/out" && mkdir "$work/out"
  # shellcheck disable=SC2046
  "$tavik" --game . --out "$work/out" --biff-get-rest $(head -"$1" "$work/${2:-names}") >/dev/null
}
copy() {  # copy [SOURCE]
  rm -rf "$work/copy" && cp -r "$work/${1:-src}" "$work/copy"
}
export -f extract copy
export tavik work
extract 5000
cp -r "$work/out" "$work/src"
t5000=$(best_of 5 bash -c 'extract 5000')
t1000=$(best_of 5 bash -c 'extract 1000')
base=$(best_of 5 bash -c 'copy')
report "resources: --biff-get 5,000 names vs cp" "$t5000" "$base" 1.5
report "resources: --biff-get 5,000 vs 5x 1,000 names" "$t5000" "$(echo "$t1000 * 5" | bc -l)" 1.3
extract 20000 names20k
cp -r "$work/out" "$work/src20k"
t20000=$(best_of 3 bash -c 'extract 20000 names20k')
base=$(best_of 3 bash -c 'copy src20k')
report "resources: --biff-get 20,000 names vs cp" "$t20000" "$base" 1.5

# --strfind of one literal: the extra time over the same run without it.
for pattern in "Kathra" "sword coast"; do
  with=$(best_of 20 "$tavik" --game . --strfind "$pattern")
  without=$(best_of 20 "$tavik" --game .)
  extra=$(echo "$with - $without" | bc -l)
  base=$(best_of 20 grep -c -i "$pattern" strings.txt)
  report "resources: --strfind '$pattern' (extra) vs grep -c -i" "$extra" "$base" 2
done

# BIFC decompression against a minimal zlib loop over the same chunks.
read -r ours minimal < <("$build/bifc_bench" data/Scale100.bif data/Scale101.bif \
  data/Scale102.bif data/Scale103.bif 2>&1 >/dev/null)
report "resources: BIFC open vs minimal uncompress loop" "$ours" "$minimal" 1.3
