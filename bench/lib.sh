#!/usr/bin/env bash
# Shared helpers of the benchmark scripts. Each benchmark times a command and
# its baseline in the same run and prints their ratio.
#
# Sourced as `source "$here/lib.sh"`; sets `root` (the project), `tavik` (the
# binary: $TAVIK, else build/tavik) and `build` (the binary's folder, where
# the generators are).
root=$(cd "$here/.." && pwd)
tavik=${TAVIK:-$root/build/tavik}
build=$(dirname "$tavik")

# best_of N CMD...: the smallest wall-clock time of N runs, in seconds.
best_of() {
  local n=$1
  shift
  local best=""
  for _ in $(seq "$n"); do
    local start end t
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" -eq 1 ]; then best=$t; fi
  done
  echo "$best"
}

# report NAME TIME BASELINE_TIME LIMIT: one line with the ratio and the target.
report() {
  local name=$1 t=$2 base=$3 limit=$4
  local ratio
  ratio=$(echo "$t / $base" | bc -l)
  local verdict=ok
  [ "$(echo "$ratio > $limit" | bc -l)" -eq 1 ] && verdict=SLOW
  printf '%-48s %8.4fs vs %8.4fs  ratio %6.2f (target <= %s) %s\n' "$name" "$t" "$base" "$ratio" "$limit" "$verdict"
}

# peak_kb CMD...: the peak resident memory of CMD in kilobytes.
peak_kb() {
  /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1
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
