#!/usr/bin/env bash
# Kills a compile with new strings (kill -9) at random moments and checks
# after each kill that the game is consistent:
#   - each string table is either the old one or the complete new one;
#   - a new dialogue is there only when DIALOG.TLK holds its strings, and a
#     new DIALOG.TLK only beside the new DIALOGF.TLK;
#   - the next run that writes into the game removes the temporary files
#     the killed run left, and ends with the right result.
# Usage: scripts/kill_check.sh [KILLS [FROM%]]   (TAVIK=binary, default
# build/tavik). The kills fall between FROM% (default 0) of a whole run's
# time and its end; a late window aims at the renames at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tavik=${TAVIK:-$root/build/tavik}
make_game=${MAKE_SCALE_GAME:-$(dirname "$tavik")/make_scale_game}
kills=${1:-60}
from_percent=${2:-0}

tmp_root=/dev/shm
[ -w "$tmp_root" ] || tmp_root=${TMPDIR:-/tmp}
work=$(mktemp -d "$tmp_root/tavik-kill.XXXXXX")
trap 'rm -rf "$work"' EXIT
pristine=$work/pristine
mkdir -p "$pristine"
"$make_game" "$pristine" >/dev/null
rm -f "$pristine/strings.txt"
mkdir -p "$pristine/override"
awk 'BEGIN {
  print "BEGIN ~KILLME~"
  for (i = 0; i < 3000; ++i)
    printf "IF ~~ THEN BEGIN s%d SAY ~A line no game had before, number %d~ IF ~~ THEN EXIT END\n", i, i
}' >"$work/new.d"

compile() {  # compile GAME_DIR: the run that is killed
  (cd "$1" && exec "$tavik" --game . --out override "$work/new.d" --tlkout dialog.tlk \
    --ftlkout dialogf.tlk >/dev/null 2>&1)
}
fresh_copy() {
  rm -rf "$work/game"
  cp -r "$pristine" "$work/game"
}
temporaries() { find "$work/game" -name '.*.tavik-*' | wc -l; }

# The complete result, and how long a whole run takes.
fresh_copy
start=$(date +%s%N)
compile "$work/game"
run_ms=$((($(date +%s%N) - start) / 1000000))
mkdir -p "$work/new"
cp "$work/game/dialog.tlk" "$work/game/dialogf.tlk" "$work/game/override/KILLME.DLG" "$work/new/"
echo "kill_check: a whole run takes ${run_ms} ms; $kills kills at random moments from ${from_percent}% of it"

same() { cmp -s "$1" "$2"; }
state_of() {  # state_of FILE OLD NEW: old, new, missing or torn
  if [ ! -e "$1" ]; then echo missing
  elif same "$1" "$2"; then echo old
  elif same "$1" "$3"; then echo new
  else echo torn; fi
}

tables_whole=0 torn=0 dlg_without_strings=0 dialog_without_female=0 left=0 left_kills=0
cleaned=0 finished_right=0 before_any=0 all_new=0
for i in $(seq "$kills"); do
  fresh_copy
  from_ms=$((run_ms * from_percent / 100))
  delay_ms=$((from_ms + RANDOM % (run_ms - from_ms + 1)))
  (cd "$work/game" && exec "$tavik" --game . --out override "$work/new.d" --tlkout dialog.tlk \
    --ftlkout dialogf.tlk >/dev/null 2>&1) &
  pid=$!
  sleep "$(awk -v ms="$delay_ms" 'BEGIN { printf "%.3f", ms / 1000 }')"
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true

  d=$(state_of "$work/game/dialog.tlk" "$pristine/dialog.tlk" "$work/new/dialog.tlk")
  f=$(state_of "$work/game/dialogf.tlk" "$pristine/dialogf.tlk" "$work/new/dialogf.tlk")
  if [ -e "$work/game/override/KILLME.DLG" ]; then g=new; else g=old; fi
  if [ "$d" = torn ] || [ "$f" = torn ] || [ "$d" = missing ] || [ "$f" = missing ]; then
    torn=$((torn + 1))
  else
    tables_whole=$((tables_whole + 1))
  fi
  [ "$g" = new ] && [ "$d" != new ] && dlg_without_strings=$((dlg_without_strings + 1))
  [ "$d" = new ] && [ "$f" != new ] && dialog_without_female=$((dialog_without_female + 1))
  [ "$d$f$g" = oldoldold ] && before_any=$((before_any + 1))
  [ "$d$f$g" = newnewnew ] && all_new=$((all_new + 1))
  n=$(temporaries)
  if [ "$n" -gt 0 ]; then
    left=$((left + n))
    left_kills=$((left_kills + 1))
  fi
  # The next run into the same game removes the leftovers and finishes the job.
  compile "$work/game"
  [ "$(temporaries)" -eq 0 ] && cleaned=$((cleaned + 1))
  if same "$work/game/dialog.tlk" "$work/new/dialog.tlk" &&
    same "$work/game/dialogf.tlk" "$work/new/dialogf.tlk" &&
    same "$work/game/override/KILLME.DLG" "$work/new/KILLME.DLG"; then
    finished_right=$((finished_right + 1))
  fi
done

echo "tables old or complete-new:            $tables_whole of $kills (torn or missing: $torn)"
echo "killed before any rename / after all:  $before_any / $all_new"
echo "DLG new while DIALOG.TLK old:          $dlg_without_strings of $kills"
echo "DIALOG.TLK new while DIALOGF.TLK old:  $dialog_without_female of $kills"
echo "kills that left temporary files:       $left_kills ($left files)"
echo "next run removed them:                 $cleaned of $kills"
echo "next run gave the complete result:     $finished_right of $kills"
[ "$torn" -eq 0 ] && [ "$dlg_without_strings" -eq 0 ] && [ "$dialog_without_female" -eq 0 ] &&
  [ "$cleaned" -eq "$kills" ] && [ "$finished_right" -eq "$kills" ]
