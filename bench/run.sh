#!/usr/bin/env bash
# Runs every benchmark against a Release build in build-rel/ (or the binary
# in $TAVIK) and prints one line per goal: the figure, the goal, and ok or
# SLOW. Everything the scripts print goes to build-rel/bench-output.txt.
# `bench/run.sh TOPIC...` runs only bench/TOPIC.sh. Benchmarks are never part
# of the tests.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
bash "$root/scripts/bootstrap.sh"
command -v bc >/dev/null || { echo "bench: needs bc"; exit 1; }
if [ -z "${TAVIK:-}" ]; then
  cmake -S "$root" -B "$root/build-rel" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  # Only the binary and the bench programs (bench/*.cc, one each).
  programs=(tavik)
  for src in "$here"/*.cc; do programs+=("$(basename "$src" .cc)"); done
  ninja -C "$root/build-rel" -j "${BENCH_JOBS:-4}" "${programs[@]}" >/dev/null
  export TAVIK=$root/build-rel/tavik
fi
output=$(dirname "$TAVIK")/bench-output.txt
export BENCH_GOALS
BENCH_GOALS=$(mktemp)
trap 'rm -f "$BENCH_GOALS"' EXIT
: >"$output"
topics=("$@")
for b in "$here"/*.sh; do
  name=$(basename "$b" .sh)
  case $name in lib|run) continue ;; esac
  if [ ${#topics[@]} -gt 0 ] && [[ ! " ${topics[*]} " == *" $name "* ]]; then continue; fi
  : >"$BENCH_GOALS"
  start=$SECONDS
  if ! bash "$b" >>"$output" 2>&1; then
    echo "$name: FAILED (see $output)"
  fi
  cat "$BENCH_GOALS"
  echo "== $name: $((SECONDS - start)) s" >>"$output"
done
echo "(all output: $output)"
