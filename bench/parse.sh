#!/usr/bin/env bash
# Parsing generated D files against `wc -w` over the same bytes: a 20 MB one
# with the parser the binary uses (through parse_bench, since the binary
# reads files of at most 16,777,211 bytes), and one just under that limit
# with the binary itself. The binary has no parse-only option, so it is
# given the file to compile on the scale game: its texts are literal (no
# TRA needed), and its chains name dialogues the game lacks, so the run
# parses and checks the whole file and then stops at the first of them
# (status 1, checked once before the timing). The game's start-up, timed
# in the same rounds, is subtracted. Also a 5 MB TP2 file, and the parser's
# peak memory per input byte.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
source "$here/lib.sh"
tool=$build/parse_bench
game=$(ensure_scale_game "$build")
work=$(scratch_dir memory parse)
trap 'rm -rf "$work"' EXIT
echo "parse: inputs and output in $work ($(fs_label "$work"))"
"$tool" gen-d "$work/big.d" 20
"$tool" gen-tp2 "$work/big.tp2" 5
# The most whole dialogues of big.d that the binary still reads, the @N
# references made literal texts. (awk reads to the end: a reader that stops
# early would end the script with SIGPIPE under pipefail)
sed -E 's/@([0-9]+)/~Text \1~/g' "$work/big.d" |
  awk -v limit=16777211 '/^\/\/ dialogue / && size + 20000 > limit { full = 1 }
    !full { size += length($0) + 1; print }' >"$work/limit.d"
mkdir "$work/out"
"$tavik" --game "$game" --out "$work/out" "$work/limit.d" >"$work/check.log" 2>&1 && status=0 || status=$?
if [ "$status" -ne 1 ] || ! grep -q '^\[.*limit.d\] parsed' "$work/check.log" ||
  ! grep -q 'OTHER0.DLG not found' "$work/check.log"; then
  echo "parse: the binary did not parse limit.d and stop at OTHER0 (see $work/check.log)"
  exit 1
fi
printf '  %d and %d bytes of D text\n' "$(stat -c %s "$work/big.d")" "$(stat -c %s "$work/limit.d")"

pair "parse: 20 MB D file (parse_bench) vs wc -w" 4 \
  "$tool" parse-d "$work/big.d" :: wc -w "$work/big.d"
pair "parse: 16 MB D file (tavik, start-up subtracted) vs wc -w" 4 --minus-a --status 1 \
  "$tavik" --game "$game" --out "$work/out" "$work/limit.d" :: \
  wc -w "$work/limit.d" :: "$tavik" --game "$game"
pair "parse: 5 MB TP2 file vs wc -w" 10 "$tool" parse-tp2 "$work/big.tp2" :: wc -w "$work/big.tp2"
for f in big.d big.tp2; do
  size_kb=$(($(stat -c %s "$work/$f") / 1024))
  mode=parse-d
  [ "$f" = big.tp2 ] && mode=parse-tp2
  kb=$(peak_kb "$tool" "$mode" "$work/$f")
  printf '%-58s %8d KB peak for %d KB input (%.1f x)\n' "parse: memory, $f" "$kb" "$size_kb" \
    "$(echo "$kb / $size_kb" | bc -l)"
done
