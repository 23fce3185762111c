#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a while on a scratch
# copy of its seeds: scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
shift || true
bash "$root/scripts/bootstrap.sh"
command -v clang++ >/dev/null || { echo "fuzz: needs clang++"; exit 1; }
bash "$root/scripts/build.sh" "$root/build-fuzz" -DCMAKE_CXX_COMPILER=clang++ -DTAVIK_FUZZ=ON \
  -DTAVIK_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$root"/tests/fuzz/*_fuzz.cc; do targets+=("$(basename "$f" .cc)"); done
fi
for t in "${targets[@]}"; do
  format=${t%_fuzz}
  corpus=$(mktemp -d)
  cp -r "$root/tests/fuzz/seeds/$format/." "$corpus/" 2>/dev/null || true
  # Binary seeds are written by a script rather than checked in.
  if [ -f "$root/tests/fuzz/seeds/$format.sh" ]; then bash "$root/tests/fuzz/seeds/$format.sh" "$corpus"; fi
  echo "== $t ($seconds s)"
  "$root/build-fuzz/$t" -max_total_time="$seconds" -rss_limit_mb=2048 "$corpus" 2>&1 | tail -1
  rm -rf "$corpus"
done
