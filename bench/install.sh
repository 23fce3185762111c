#!/usr/bin/env bash
# The installer on the scale game (build/scale-game, generated once), in a
# game folder on the disk and in one on a memory file system:
#  - one component copying 5,000 resources of the game's sizes into
#    override/, half of them replacing files already there (so backups are
#    made): install against cp of the files plus cp of the backups,
#    uninstall against cp of the restored bytes (each timed run starts from
#    a copy of the game made untimed, flushed to the disk; the yardsticks'
#    folders are emptied); on the disk also, with no goal, the rm of the
#    files that uninstall frees against the same cp (the disk's floor);
# and, on the disk:
#  - peak memory of that install against the start-up peak plus the largest
#    file;
#  - 50 and 200 installed components (5 and 20 mods of 10 components), then
#    removing the oldest one, which takes every newer one out and back: the
#    ratio of the two times against the ratio of the files restored (each
#    run starts from a copy of the installed folder, made untimed).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
source "$here/lib.sh"
scale=$(ensure_scale_game "$build")
disk=$(scratch_dir disk install)
memory=$(scratch_dir memory install)
trap 'rm -rf "$disk" "$memory"' EXIT

# 5,000 resources of the game, as the mod's files.
"$tavik" --game "$scale" --list-files 2>/dev/null | grep -v '^\[' | awk 'NR % 8 == 1 && n++ < 5000' \
  >"$disk/names"
mapfile -t names <"$disk/names"
mkdir "$disk/extracted"
(cd "$scale" && "$tavik" --game . --out "$disk/extracted" --biff-get-rest "${names[@]}" >/dev/null)
(cd "$disk/extracted" && ls) >"$disk/list"
count=$(wc -l <"$disk/list")

# fresh_game DIR: a game folder sharing the scale game's archives and
# tables, with its own override/ and install log.
fresh_game() {
  rm -rf "$1" && mkdir -p "$1/override"
  for f in chitin.key dialog.tlk dialogf.tlk data; do ln -s "$scale/$f" "$1/$f"; done
}

# big_install ROOT: the 5,000-file component, installed and uninstalled in
# a game under ROOT, against cp into ROOT. Each timed run starts from a copy
# of the game before (or after) the install, made untimed.
big_install() {
  local root=$1 where
  where=$(fs_label "$root")
  rm -rf "$root/files" && cp -r "$disk/extracted" "$root/files"
  local before=$root/game.before after=$root/game.after
  fresh_game "$before"
  mkdir -p "$before/big/backup"
  ln -s "$root/files" "$before/big/files"
  {
    echo "BACKUP ~big/backup~ AUTHOR ~bench~ BEGIN ~everything~ COPY"
    awk '{ printf "~big/files/%s~ ~override/%s~\n", $0, $0 }' "$disk/list"
  } >"$before/big/big.tp2"
  # Half of the files are in override/ already.
  awk 'NR % 2 == 0' "$disk/list" >"$root/half"
  (cd "$root/files" && xargs cp -t "$before/override" <"$root/half")
  rm -rf "$after" && cp -a "$before" "$after"
  (cd "$after" && "$tavik" --game . --yes big/big.tp2 </dev/null >/dev/null)
  local game=$root/game
  local in_game="cd '$game' && exec ${tavik@Q} --game ."
  local copy_half="cd '$root/files' && xargs cp -t '$root/c2' <'$root/half'"
  local fresh_copies="rm -rf '$root/c1' '$root/c2' && mkdir '$root/c1' '$root/c2'"
  # The yardstick's last copies go before each timed run of the installer
  # too: left in place, their bytes were still on their way to the disk
  # when the installer's sync began, and it waited for them.
  local fresh_game="rm -rf '$game' '$root/c1' '$root/c2' && cp -a"
  # On the disk, the file systems are flushed before each run, untimed: the
  # game copy a setup step has just made is otherwise still on its way to
  # the disk when the installer's own sync begins, and that sync waits for
  # it, a cost of the setup and not of the installer.
  local pairs=()
  if [ "$root" = "$disk" ]; then pairs=("${disk_pairs[@]}" --sync); fi
  pair "install: $count files vs cp files+backups ($where)" 3 "${pairs[@]}" \
    --setup-a "$fresh_game '$before' '$game'" --setup-b "$fresh_copies" \
    sh -c "$in_game --yes big/big.tp2" :: sh -c "cp -r '$root/files/.' '$root/c1' && $copy_half"
  pair "uninstall: $count files vs cp restored ($where)" 3 "${pairs[@]}" \
    --setup-a "$fresh_game '$after' '$game'" --setup-b "$fresh_copies" \
    sh -c "$in_game --uninstall big/big.tp2" :: sh -c "$copy_half"
  diff -r "$before/override" "$game/override" >/dev/null ||
    echo "install: ($where) the uninstall did not restore override/"
  if [ "$root" = "$disk" ]; then
    # The disk's floor for that uninstall: it frees every file the install
    # put into override/ (the new ones deleted, the replaced ones renamed
    # over by their backups), and on a disk that discards freed blocks each
    # free waits for the device. Here they are only deleted, 8 at a time.
    local out ratio lo hi a b rounds
    out=$("$pair_timer" "${pairs[@]}" --setup-a "$fresh_game '$after' '$game'" \
      --setup-b "$fresh_copies" \
      sh -c "cd '$game/override' && xargs -P8 -n 500 rm <'$disk/list'" :: sh -c "$copy_half")
    read -r ratio lo hi a b _ rounds <<<"$out"
    info_line "uninstall: rm of the $count files it frees vs cp ($where)" "$ratio" \
      "$(printf '(min %.2f max %.2f; median %.4fs vs %.4fs; %d pairs)' "$lo" "$hi" "$a" "$b" "$rounds")"
  fi
  rm -rf "$game" "$after" "$root/c1" "$root/c2"
}
big_install "$disk"
big_install "$memory"

cd "$disk/game.before"
peak=$(peak_kb "$tavik" --game . --yes big/big.tp2)
start_peak=$(peak_kb "$tavik" --game . --string 5)
largest=$(($(find "$disk/extracted" -type f -printf "%s\n" | sort -n | tail -1) / 1024))
memory_line "install: peak memory" "$peak" $((start_peak * 2 + largest)) \
  "2 x start-up peak + largest file"
cd "$here"

# many_components MODS: a folder $disk/mMODS.ready with MODS mods of 10
# components, 5 files each, all installed.
many_components() {
  local mods=$1 game=$disk/m$1.ready
  fresh_game "$game"
  local tp2s=()
  for m in $(seq 1 "$mods"); do
    mkdir -p "$game/m$m/backup"
    {
      echo "BACKUP ~m$m/backup~ AUTHOR ~bench~"
      for c in $(seq 0 9); do
        echo "BEGIN ~c$c~ COPY"
        sed -n "$(((m * 10 + c) * 5 % (count - 5) + 1)),+4p" "$disk/list" |
          awk -v m="$m" '{ printf "~files/%s~ ~override/M%s_%s~\n", $0, m, $0 }'
      done
    } >"$game/m$m/m$m.tp2"
    tp2s+=("m$m/m$m.tp2")
  done
  ln -s "$disk/extracted" "$game/files"
  (cd "$game" && "$tavik" --game . --yes "${tp2s[@]}" </dev/null >/dev/null)
}
many_components 5
many_components 20
# The oldest component is removed (answers: ask about each, U, then N for
# the rest), in a copy of the installed folder.
{ printf 'A\nU\n'; for _ in $(seq 1 9); do printf 'N\n'; done; } >"$disk/answers"
remove_oldest() { echo "cd '$disk/m$1' && exec ${tavik@Q} --game . m1/m1.tp2 <'$disk/answers'"; }
restore() { echo "rm -rf '$disk/m$1' && cp -a '$disk/m$1.ready' '$disk/m$1'"; }
pair "uninstall oldest: 200 vs 50 components (linear: 4)" 5 "${disk_pairs[@]}" \
  --setup-a "$(restore 20)" --setup-b "$(restore 5)" \
  sh -c "$(remove_oldest 20)" :: sh -c "$(remove_oldest 5)"
