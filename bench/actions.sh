#!/usr/bin/env bash
# Install actions on the scale game (build/scale-game, generated once): a
# COPY_EXISTING_REGEXP of every ITM into override/ against extracting the
# same resources with --biff-get, and the time per file of that copy for all
# ITMs against a subset of them (it should stay the same); and many APPEND
# actions to one table against one APPEND of the same lines (append_bench).
# Each timed install starts from the game as it was (restored from a copy,
# untimed); the extraction writes into a folder emptied beforehand.
# Game and output are on the disk.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
source "$here/lib.sh"
game=$(ensure_scale_game "$build")
cd "$game"
work=$(scratch_dir disk actions)
mod=benchmod
trap 'rm -rf "$work" "$game/$mod"' EXIT
export TEMP=$work
echo "actions: game in $game ($(fs_label "$game")), extraction into $work ($(fs_label "$work"))"

# write_mod NAME PATTERN: a mod NAME copying every resource that matches.
write_mod() {
  mkdir -p "$mod/$1/backup"
  printf 'BACKUP ~%s/backup~ AUTHOR ~bench~\nBEGIN ~copy~\nCOPY_EXISTING_REGEXP ~%s~ ~override~\n' \
    "$mod/$1" "$2" >"$mod/$1/$1.tp2"
}
write_mod all '^.*\.ITM'
write_mod subset '^IT10[01].*\.ITM'
install() { echo "$tavik" --game . --yes "$mod/$1/$1.tp2"; }
extract() { "$tavik" --game . --out "$work/out" --biff-get "$1"; }
count_of() { rm -rf "$work/out" && mkdir "$work/out" && extract "$1" >/dev/null && find "$work/out" -type f | wc -l; }
all=$(count_of '^.*\.ITM')
subset=$(count_of '^IT10[01].*\.ITM')
game_snapshot "$game" "$work/game-before" "$mod/all/backup" "$mod/subset/backup"
trap 'restore_game; rm -rf "$work" "$game/$mod"' EXIT

# shellcheck disable=SC2046  # the words of the install command
pair "actions: COPY_EXISTING_REGEXP $all ITMs vs --biff-get" 3 "${disk_pairs[@]}" \
  --setup-a "$game_restore" --setup-b "rm -rf '$work/out' && mkdir '$work/out'" \
  $(install all) :: "$tavik" --game . --out "$work/out" --biff-get '^.*\.ITM'
# shellcheck disable=SC2046
pair "actions: time per ITM, $all vs $subset files" 1.5 "${disk_pairs[@]}" \
  --scale-b "$(echo "$all / $subset" | bc -l)" --setup "$game_restore" \
  $(install all) :: $(install subset)

"$build/append_bench" 1000
