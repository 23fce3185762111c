#!/usr/bin/env bash
# The installer on the scale game (build/scale-game, generated once):
#  - one component copying 5,000 resources of the game's sizes into
#    override/, half of them replacing files already there (so backups are
#    made): install against cp of the files plus cp of the backups, uninstall
#    against cp of the restored bytes;
#  - peak memory of that install against the start-up peak plus the largest
#    file;
#  - 50 and 200 installed components (5 and 20 mods of 10 components), then
#    removing the oldest one, which takes every newer one out and back: the
#    ratio of the two times against the ratio of the files restored.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
scale=$(ensure_scale_game "$build")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TEMP=$work

# A game folder sharing the scale game's archives and tables, with its own
# override/ and install log.
fresh_game() {
  rm -rf "$work/game" && mkdir -p "$work/game/override"
  for f in chitin.key dialog.tlk dialogf.tlk data; do ln -s "$scale/$f" "$work/game/$f"; done
}

# 5,000 resources of the game, as the mod's files.
mkdir -p "$work/files"
"$tavik" --game "$scale" --list-files 2>/dev/null | grep -v '^\[' | awk 'NR % 8 == 1 && n++ < 5000' \
  >"$work/names"
# shellcheck disable=SC2046
(cd "$scale" && "$tavik" --game . --out "$work/files" --biff-get-rest $(cat "$work/names") >/dev/null)
ls "$work/files" >"$work/list"
count=$(wc -l <"$work/list")

write_big_mod() {
  mkdir -p "$work/game/big/backup"
  ln -s "$work/files" "$work/game/big/files"
  {
    echo "BACKUP ~big/backup~ AUTHOR ~bench~ BEGIN ~everything~ COPY"
    awk '{ printf "~big/files/%s~ ~override/%s~\n", $0, $0 }' "$work/list"
  } >"$work/game/big/big.tp2"
}
# Half of the files are in override/ already.
seed_override() { awk 'NR % 2 == 0' "$work/list" | (cd "$work/files" && xargs cp -t "$work/game/override"); }

fresh_game
write_big_mod
seed_override
install() { (cd "$work/game" && "$tavik" --game . --yes big/big.tp2 </dev/null >/dev/null); }
uninstall() { (cd "$work/game" && "$tavik" --game . --uninstall big/big.tp2 </dev/null >/dev/null); }
start=$(date +%s.%N); install; end=$(date +%s.%N)
t_install=$(echo "$end - $start" | bc -l)
start=$(date +%s.%N); uninstall; end=$(date +%s.%N)
t_uninstall=$(echo "$end - $start" | bc -l)
copy_all() {
  rm -rf "$work/c1" "$work/c2" && mkdir "$work/c1" "$work/c2"
  cp -r "$work/files/." "$work/c1"
  awk 'NR % 2 == 0' "$work/list" | (cd "$work/files" && xargs cp -t "$work/c2")
}
copy_restored() {
  rm -rf "$work/c2" && mkdir "$work/c2"
  awk 'NR % 2 == 0' "$work/list" | (cd "$work/files" && xargs cp -t "$work/c2")
}
base_install=$(best_of 3 copy_all)
base_uninstall=$(best_of 3 copy_restored)
report "install: $count files vs cp files+backups" "$t_install" "$base_install" 3
report "uninstall: $count files vs cp restored" "$t_uninstall" "$base_uninstall" 3

peak=$(cd "$work/game" && peak_kb "$tavik" --game . --yes big/big.tp2 </dev/null)
(cd "$work/game" && "$tavik" --game . --uninstall big/big.tp2 </dev/null >/dev/null)
start_peak=$(cd "$work/game" && peak_kb "$tavik" --game . --string 5)
largest=$(( $(find "$work/files" -type f -printf "%s\n" | sort -n | tail -1) / 1024 ))
limit=$(( start_peak * 2 + largest ))
verdict=ok
[ "$peak" -le "$limit" ] || verdict=BIG
printf '%-48s %8d KB peak vs limit %d KB (2x start-up + largest file) %s\n' \
  "install: memory" "$peak" "$limit" "$verdict"

# MODS mods of 10 components, 5 files each, all installed; then the oldest
# component is removed (answers: ask about each, U, then N for the rest).
many_components() {
  local mods=$1
  fresh_game
  local names=()
  for m in $(seq 1 "$mods"); do
    mkdir -p "$work/game/m$m/backup"
    {
      echo "BACKUP ~m$m/backup~ AUTHOR ~bench~"
      for c in $(seq 0 9); do
        echo "BEGIN ~c$c~ COPY"
        sed -n "$(( (m * 10 + c) * 5 % (count - 5) + 1 )),+4p" "$work/list" |
          awk -v m="$m" '{ printf "~files/%s~ ~override/M%s_%s~\n", $0, m, $0 }'
      done
    } >"$work/game/m$m/m$m.tp2"
    names+=("m$m/m$m.tp2")
  done
  ln -s "$work/files" "$work/game/files"
  (cd "$work/game" && "$tavik" --game . --yes "${names[@]}" </dev/null >/dev/null)
  local answers
  answers=$(printf 'A\nU\n'; for _ in $(seq 1 9); do printf 'N\n'; done)
  local s e
  s=$(date +%s.%N)
  (cd "$work/game" && echo "$answers" | "$tavik" --game . m1/m1.tp2 >/dev/null)
  e=$(date +%s.%N)
  echo "$e - $s" | bc -l
}
t50=$(many_components 5)
t200=$(many_components 20)
report "uninstall oldest: 200 vs 50 components (linear: 4)" "$t200" "$t50" 5
