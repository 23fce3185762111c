#!/usr/bin/env bash
# Install actions on the scale game (build/scale-game, generated once): a
# COPY_EXISTING_REGEXP of every ITM into override/ against extracting the
# same resources with --biff-get, for all ITMs and for a subset of
# them (the time per file should stay the same); and many APPEND actions to
# one table against one APPEND of the same lines (append_bench).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
game=$(ensure_scale_game "$build")
cd "$game"
work=$(mktemp -d)
mod=benchmod
trap 'rm -rf "$work" "$game/$mod" "$game/Tavik.log"' EXIT
export TEMP=$work

# install PATTERN: the copy component installed, timed by the caller, then
# taken out again so that every run starts from the same game.
mkdir -p "$mod/backup"
write_mod() {
  printf 'BACKUP ~%s/backup~ AUTHOR ~bench~\nBEGIN ~copy~\nCOPY_EXISTING_REGEXP ~%s~ ~override~\n' \
    "$mod" "$1" >"$mod/copy.tp2"
}
install() { "$tavik" --game . --yes "$mod/copy.tp2" </dev/null; }
uninstall() { "$tavik" --game . --uninstall "$mod/copy.tp2" </dev/null >/dev/null; }
extract() { rm -rf "$work/out" && mkdir "$work/out" && "$tavik" --game . --out "$work/out" --biff-get "$1"; }
export -f install uninstall extract
export tavik mod work

time_install() {  # time_install PATTERN: best of 3 installs
  write_mod "$1"
  local best=""
  for _ in 1 2 3; do
    local start end t
    start=$(date +%s.%N)
    install >/dev/null
    end=$(date +%s.%N)
    uninstall
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" -eq 1 ]; then best=$t; fi
  done
  echo "$best"
}

extract '^.*\.ITM' >/dev/null
all=$(ls "$work/out" | wc -l)
extract '^IT10[01].*\.ITM' >/dev/null
subset=$(ls "$work/out" | wc -l)
t_all=$(time_install '^.*\.ITM')
base_all=$(best_of 3 bash -c "extract '^.*\.ITM'")
report "actions: COPY_EXISTING_REGEXP $all ITMs vs --biff-get" "$t_all" "$base_all" 3
t_subset=$(time_install '^IT10[01].*\.ITM')
per_all=$(echo "$t_all / $all" | bc -l)
per_subset=$(echo "$t_subset / $subset" | bc -l)
report "actions: time per ITM, $all vs $subset files" "$per_all" "$per_subset" 1.5

"$build/append_bench" 1000
