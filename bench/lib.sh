#!/usr/bin/env bash
# Shared helpers of the benchmark scripts. Each benchmark times a command
# against a yardstick in the same run, alternately (A B, B A, ...) over
# several rounds, and prints the median of the rounds' ratios with the
# smallest and largest: on a loaded machine a slow spell then lands on both
# sides of a ratio instead of on one of two separate minimums.
#
# Sourced as `source "$here/lib.sh"`; sets `root` (the project), `tavik` (the
# binary: $TAVIK, else build/tavik), `build` (the binary's folder, where the
# generators and bench/pair_timer are) and `pair_timer`.
# shellcheck disable=SC2154  # set by the sourcing script
root=$(cd "$here/.." && pwd)
tavik=${TAVIK:-$root/build/tavik}
build=$(dirname "$tavik")
pair_timer=${PAIR_TIMER:-$build/pair_timer}
[ -x "$pair_timer" ] || { echo "bench: $pair_timer is missing (build the bench programs)" >&2; exit 1; }

# goal_line NAME FIGURE GOAL DETAIL: the one line of a goal: its figure, the
# goal it must not exceed, ok or SLOW, then DETAIL. The line also goes to the
# file $BENCH_GOALS when set (bench/run.sh collects them there).
goal_line() {
  local name=$1 figure=$2 goal=$3 detail=$4 verdict=ok
  [ "$(echo "$figure > $goal" | bc -l)" -eq 1 ] && verdict=SLOW
  local line
  line=$(printf '%-58s %8.2f  goal <= %-5s %-4s %s' "$name" "$figure" "$goal" "$verdict" "$detail")
  echo "$line"
  if [ -n "${BENCH_GOALS:-}" ]; then echo "$line" >>"$BENCH_GOALS"; fi
}

# info_line NAME FIGURE DETAIL: a figure shown beside the goals, for
# reading them (such as the machine's floor for a job), with no goal.
info_line() {
  local line
  line=$(printf '%-58s %8.2f  %-14s %s' "$1" "$2" "(no goal)" "$3")
  echo "$line"
  if [ -n "${BENCH_GOALS:-}" ]; then echo "$line" >>"$BENCH_GOALS"; fi
}

# pair NAME GOAL [pair_timer options] A... :: B... [:: Z...]: times A against
# its yardstick B (see bench/pair_timer.cc for the options: --setup-a CMD to
# run untimed before each A, --stdout FILE, --minus-a with a fixed cost Z,
# ...) and prints the goal line of the median ratio. Sets `pair_ratio`,
# `pair_a`, `pair_b` and `pair_z` (median seconds) for the caller. The
# rounds are $BENCH_PAIRS (default 5) unless the options give --pairs.
pair() {
  local name=$1 goal=$2
  shift 2
  local out lo hi rounds
  out=$("$pair_timer" --pairs "${BENCH_PAIRS:-5}" "$@") ||
    { echo "bench: $name: timing failed" >&2; exit 1; }
  read -r pair_ratio lo hi pair_a pair_b pair_z rounds <<<"$out"
  local detail
  detail=$(printf '(min %.2f max %.2f; median %.4fs vs %.4fs' "$lo" "$hi" "$pair_a" "$pair_b")
  if [ "$pair_z" != "0.000000" ]; then detail+=$(printf ', fixed %.4fs' "$pair_z"); fi
  goal_line "$name" "$pair_ratio" "$goal" "$detail; $rounds pairs)"
}

# Options for `pair` in a case whose runs write thousands of files to the
# disk: fewer rounds ($BENCH_DISK_PAIRS, default 3, at most $BENCH_PAIRS)
# and no warm-up round. Removing thousands of files that reached the disk
# takes seconds here; it is untimed, but it makes a script long.
disk_rounds=${BENCH_DISK_PAIRS:-3}
[ "$disk_rounds" -le "${BENCH_PAIRS:-5}" ] || disk_rounds=${BENCH_PAIRS:-5}
# shellcheck disable=SC2034  # used by the sourcing scripts
disk_pairs=(--pairs "$disk_rounds" --warmup 0)

# game_snapshot GAME SAVE BACKUP_DIR...: saves what an install changes in
# GAME (override/, the string tables, the install log) into SAVE, and sets
# `game_restore` to a shell command that puts it back and empties each
# BACKUP_DIR (relative to GAME): an untimed setup step, exact, and quicker
# than uninstalling thousands of files.
game_snapshot() {
  local game=$1 save=$2
  shift 2
  rm -rf "$save" && mkdir -p "$save"
  local f
  for f in override dialog.tlk dialogf.tlk Tavik.log; do
    if [ -e "$game/$f" ]; then cp -a "$game/$f" "$save/"; fi
  done
  game_restore="cd '$game' && rm -rf override Tavik.log && cp -a '$save/.' ."
  for f in "$@"; do game_restore+=" && rm -rf '$f' && mkdir -p '$f'"; done
}

# restore_game: runs `game_restore` (for an exit trap).
restore_game() { sh -c "$game_restore"; }

# peak_kb CMD...: the peak resident memory of one run of CMD, in kilobytes.
peak_kb() {
  "$pair_timer" --peak "$@"
}

# memory_line NAME PEAK_KB LIMIT_KB RULE: the goal line of a peak memory,
# as the peak's share of the limit (ok up to 1.00).
memory_line() {
  local name=$1 peak=$2 limit=$3 rule=$4
  goal_line "$name" "$(echo "$peak / $limit" | bc -l)" 1.0 \
    "$(printf '(peak %d KB, limit %d KB = %s)' "$peak" "$limit" "$rule")"
}

# scratch_dir disk|memory NAME: a fresh folder on the disk ($TMPDIR, else
# /tmp) or on a memory file system (/dev/shm); prints it. The caller removes
# it. Each script says on which file system it writes (fs_label).
scratch_dir() {
  local base
  case $1 in
    disk) base=${TMPDIR:-/tmp} ;;
    memory) base=/dev/shm ;;
  esac
  mktemp -d "$base/tavik-$2.XXXXXX"
}

# fs_label DIR: the file system type under DIR, e.g. "ext4" or "tmpfs".
fs_label() {
  df --output=fstype "$1" | tail -1
}

# ensure_scale_game BUILD_DIR: prints the scale game's folder, generating it
# first when it is missing or older than its generator.
ensure_scale_game() {
  local build=$1
  local game=$build/scale-game
  if [ ! -f "$game/chitin.key" ] || [ "$build/make_scale_game" -nt "$game/chitin.key" ]; then
    echo "bench: generating the scale game in $game" >&2
    rm -rf "$game"
    "$build/make_scale_game" "$game" >&2
  fi
  echo "$game"
}
