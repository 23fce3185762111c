#!/usr/bin/env bash
# 5,000 ITM resources of the scale game copied by one mod component, each
# with five patches (a read, a WRITE_SHORT of an expression over the read
# value, a WRITE_LONG, a SAY of one shared new text, a REPLACE_TEXTUALLY),
# against the same component copying them without patches. Every timed
# install starts from the game as it was (restored from a copy, untimed). The game is on the disk.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
source "$here/lib.sh"
game=$(ensure_scale_game "$build")
cd "$game"
echo "patch_copy: game in $game ($(fs_label "$game"))"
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
install() { echo "$tavik" --game . --yes "benchmod/$1/$1.tp2"; }
save=$(scratch_dir disk patch-copy)
game_snapshot "$game" "$save" benchmod/plain/backup benchmod/patched/backup
trap 'restore_game; rm -rf "$save" "$game/benchmod" "$game/names.txt"' EXIT
# shellcheck disable=SC2046  # the words of the install commands
pair "patch: 5,000 ITM copies, 5 patches each vs none" 1.5 "${disk_pairs[@]}" \
  --setup "$game_restore" $(install patched) :: $(install plain)
