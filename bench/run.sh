#!/usr/bin/env bash
# Runs every benchmark against a Release build in build/ and prints one ratio
# line per benchmark. Benchmarks are never part of the tests.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$here/..
bash "$root/scripts/bootstrap.sh"
command -v bc >/dev/null || { echo "bench: needs bc"; exit 1; }
bash "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
export TAVIK=$root/build/tavik
# Every bench/<topic>.sh, in name order; `bench/run.sh TOPIC...` runs only those.
topics=("$@")
for b in "$here"/*.sh; do
  name=$(basename "$b" .sh)
  case $name in lib|run) continue ;; esac
  if [ ${#topics[@]} -gt 0 ] && [[ ! " ${topics[*]} " == *" $name "* ]]; then continue; fi
  bash "$b"
done
