#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a while on a scratch
# copy of its seeds, then prints one line per target: executions, coverage
# (edges), features and whether it stayed clean.
#   scripts/fuzz.sh [SECONDS] [TARGET...]      (default 60 s per target)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
bash "$root/scripts/bootstrap.sh"
# Fuzzing alone needs clang and its libFuzzer runtime.
fuzz_packages=(clang libclang-rt-14-dev)
missing=()
for p in "${fuzz_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "fuzz: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq || true
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
command -v clang++ >/dev/null || { echo "fuzz: needs clang++"; exit 1; }
bash "$root/scripts/build.sh" "$root/build-fuzz" -DCMAKE_CXX_COMPILER=clang++ -DTAVIK_FUZZ=ON \
  -DTAVIK_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$root"/tests/fuzz/*_fuzz.cc; do targets+=("$(basename "$f" .cc)"); done
fi
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
summary=()
failed=0
for t in "${targets[@]}"; do
  format=${t%_fuzz}
  corpus=$(mktemp -d)
  cp -r "$root/tests/fuzz/seeds/$format/." "$corpus/" 2>/dev/null || true
  # Binary seeds are written by a script rather than checked in.
  if [ -f "$root/tests/fuzz/seeds/$format.sh" ]; then bash "$root/tests/fuzz/seeds/$format.sh" "$corpus"; fi
  options=()
  case $format in
    biff | key) options+=(-max_len=262144) ;;  # room for a few compressed chunks
  esac
  echo "== $t ($seconds s)"
  status=clean
  "$root/build-fuzz/$t" -max_total_time="$seconds" -rss_limit_mb=2048 "${options[@]}" "$corpus" \
    >"$logs/$t.log" 2>&1 || { status=FAILED; failed=1; }
  tail -1 "$logs/$t.log"
  [ "$status" = clean ] || grep -a -m5 -E 'ERROR|SUMMARY|crash-|leak-|timeout-|oom-' "$logs/$t.log" || true
  done_line=$(grep -aE '^#[0-9]+[[:space:]]+DONE' "$logs/$t.log" | tail -1 || true)
  runs=$(grep -aoE 'Done [0-9]+ runs' "$logs/$t.log" | tail -1 | grep -oE '[0-9]+' || echo "?")
  cov=$(echo "$done_line" | grep -oE 'cov: [0-9]+' | grep -oE '[0-9]+' || echo "?")
  ft=$(echo "$done_line" | grep -oE 'ft: [0-9]+' | grep -oE '[0-9]+' || echo "?")
  summary+=("$(printf '%-16s %10s execs  cov %6s  ft %6s  %s' "$t" "$runs" "$cov" "$ft" "$status")")
  rm -rf "$corpus"
done
echo "== summary"
printf '%s\n' "${summary[@]}"
exit $failed
