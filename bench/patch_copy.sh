#!/usr/bin/env bash
# 5,000 ITM resources of the scale game copied by one mod component, each
# with five patches (a read, a WRITE_SHORT of an expression over the read
# value, a WRITE_LONG, a SAY of one shared new text, a REPLACE_TEXTUALLY),
# against the same component copying them without patches. Each timed
# install is followed by an untimed uninstall, so every run starts from the
# same game.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
game=$(ensure_scale_game "$build")
cd "$game"
rm -rf benchmod Tavik.log
# (awk reads to the end: a reader that stops early would end the script
# with SIGPIPE under pipefail)
"$tavik" --game . --list-files 2>/dev/null | grep -v '^\[' | awk 'toupper($0) ~ /\.ITM$/ && n++ < 5000' \
  >names.txt
[ "$(wc -l <names.txt)" -eq 5000 ] || { echo "patch_copy: fewer than 5,000 items"; exit 1; }
mkdir -p benchmod/plain/backup benchmod/patched/backup
write_mod() {  # write_mod DIR PATCHES
  {
    echo "BACKUP ~benchmod/$1/backup~ AUTHOR ~bench~"
    echo "BEGIN ~Items~"
    while read -r name; do echo "COPY_EXISTING ~$name~ ~override~ $2"; done <names.txt
  } >"benchmod/$1/$1.tp2"
}
write_mod plain ""
write_mod patched "READ_LONG 0x8 ~name~ WRITE_SHORT 0x10 ~%name%~ * 2 + 1 WRITE_LONG 0x14 7 \
SAY 0x54 ~One new text shared by every item~ REPLACE_TEXTUALLY ~ITM V1~ ~ITM V1~"
cleanup() { rm -rf benchmod Tavik.log names.txt; }
trap cleanup EXIT

# best_install N MOD: the smallest time of N installs of MOD, each undone.
best_install() {
  local n=$1 tp2=benchmod/$2/$2.tp2 best=""
  for _ in $(seq "$n"); do
    local start end t
    start=$(date +%s.%N)
    "$tavik" --game . --yes "$tp2" </dev/null >/dev/null 2>&1
    end=$(date +%s.%N)
    "$tavik" --game . --uninstall "$tp2" </dev/null >/dev/null 2>&1
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" -eq 1 ]; then best=$t; fi
  done
  echo "$best"
}
t=$(best_install 3 patched)
base=$(best_install 3 plain)
report "patch: 5,000 ITM copies, 5 patches each vs none" "$t" "$base" 1.5
