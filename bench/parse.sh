#!/usr/bin/env bash
# Parsing a generated 20 MB D file and a 5 MB TP2 file with the parser the
# binary uses (through parse_bench: the binary reads files of at most 16 MB),
# against `wc -w` over the same bytes; and the peak memory per input byte.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
tool=$(dirname "$tavik")/parse_bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tool" gen-d "$work/big.d" 20
"$tool" gen-tp2 "$work/big.tp2" 5
t=$(best_of 3 "$tool" parse-d "$work/big.d")
base=$(best_of 3 wc -w "$work/big.d")
report "parse: 20 MB D file vs wc -w" "$t" "$base" 10
t=$(best_of 3 "$tool" parse-tp2 "$work/big.tp2")
base=$(best_of 3 wc -w "$work/big.tp2")
report "parse: 5 MB TP2 file vs wc -w" "$t" "$base" 10
for f in big.d big.tp2; do
  size_kb=$(( $(stat -c %s "$work/$f") / 1024 ))
  if [ "$f" = big.d ]; then kb=$(peak_kb "$tool" parse-d "$work/$f"); else kb=$(peak_kb "$tool" parse-tp2 "$work/$f"); fi
  printf '%-48s %8d KB peak for %d KB input (%.1f x)\n' "parse: memory, $f" "$kb" "$size_kb" "$(echo "$kb / $size_kb" | bc -l)"
done
