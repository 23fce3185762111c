#!/usr/bin/env bash
# Installs what is missing, builds tavik and runs it on the bundled demo game.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/bootstrap.sh"
# Only the two targets the demo runs, with ninja's progress lines kept quiet.
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$root/build" --quiet tavik make_demo_game
tavik="$root/build/tavik"
export TERM=xterm
echo "== tavik --help"
"$tavik" --help || true
# The demo game is generated, never checked in.
game="$root/build/demo-game"
rm -rf "$game"
"$root/build/make_demo_game" "$game"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
echo "== tavik --game build/demo-game --list-biffs --list-files"
"$tavik" --game "$game" --list-biffs --list-files
echo "== tavik --game build/demo-game --string 1 --strfind sword"
"$tavik" --game "$game" --string 1 --strfind sword
echo "== tavik --game build/demo-game --out OUT --biff-get 'ar01' --biff-get BOW01.ITM"
"$tavik" --game "$game" --out "$out" --biff-get ar01 --biff-get BOW01.ITM
ls -l "$out"
echo "== tavik --game build/demo-game --out OUT INNKEEP.DLG GUARD.DLG; cat OUT/INNKEEP.D"
"$tavik" --game "$game" --out "$out" INNKEEP.DLG GUARD.DLG
cat "$out/INNKEEP.D"
echo "== tavik --game build/demo-game --out build/demo-graph --graph-svg INNKEEP.DLG GUARD.DLG"
graphs="$root/build/demo-graph"
rm -rf "$graphs"
mkdir -p "$graphs"
"$tavik" --game "$game" --out "$graphs" --graph-svg INNKEEP.DLG GUARD.DLG
cat "$graphs/INNKEEP.dot"
echo "(open build/demo-graph/INNKEEP.svg in a browser to see the conversation)"
# A D file with new strings compiled into the demo game, then decompiled.
cat >"$out/ferryman.d" <<'D'
// A ferryman who offers passage across the river.
BEGIN ~FERRY~
IF ~NumTimesTalkedTo(0)~ THEN BEGIN hello
  SAY ~Passage across the river costs ten gold.~ [FERRY01]
  IF ~PartyGoldGT(9)~ THEN REPLY ~Here is your gold.~ DO ~TakePartyGold(10)~ GOTO across
  IF ~~ THEN REPLY #0 EXIT
END
IF ~~ THEN BEGIN across
  SAY ~Hold on tight.~
  IF ~~ THEN EXIT
END
// The innkeeper, who has no room, now also mentions the ferry.
EXTEND_BOTTOM INNKEEP 1
  IF ~~ THEN REPLY ~Is there a way across the river?~ EXTERN FERRY hello
END
D
echo "== tavik --game build/demo-game --out build/demo-game/override ferryman.d --tlkout .../dialog.tlk --ftlkout .../dialogf.tlk"
"$tavik" --game "$game" --out "$game/override" "$out/ferryman.d" --tlkout "$game/dialog.tlk" \
  --ftlkout "$game/dialogf.tlk"
echo "== tavik --game build/demo-game --out OUT --text INNKEEP.DLG FERRY.DLG; cat OUT/FERRY.D"
"$tavik" --game "$game" --out "$out" --text INNKEEP.DLG FERRY.DLG
cat "$out/FERRY.D"
echo "== tavik --game build/demo-game --out OUT override/INNKEEP.BCS; cat OUT/INNKEEP.baf"
"$tavik" --game "$game" --out "$out" "$game/override/INNKEEP.BCS"
cat "$out/INNKEEP.baf"
echo "== tavik --game build/demo-game --out OUT2 OUT/INNKEEP.baf: the same bytes again"
mkdir -p "$out/back"
"$tavik" --game "$game" --out "$out/back" "$out/INNKEEP.baf"
cmp "$game/override/INNKEEP.BCS" "$out/back/INNKEEP.bcs" && echo "INNKEEP.bcs: identical"
echo "== tavik --game build/demo-game --list-eff SW1H01.ITM"
"$tavik" --game "$game" --list-eff SW1H01.ITM
echo "== tavik --game build/demo-game --automate OUT/items --automate-min 0"
mkdir -p "$out/items"
"$tavik" --game "$game" --out "$out/items" --biff-get SW1H01.ITM --biff-get AR0100.ARE >/dev/null
"$tavik" --game "$game" --automate "$out/items" --automate-min 0
echo "== tavik --game build/demo-game --traify OUT/INNKEEP.D --dout OUT/INNKEEP-TRA.D"
"$tavik" --game "$game" --traify "$out/INNKEEP.D" --dout "$out/INNKEEP-TRA.D" >/dev/null
head -12 "$out/INNKEEP-TRA.TRA"
# A small mod, generated here, installed into the demo game with --yes and
# uninstalled again: it copies and patches an item, compiles a D file and a
# BAF file, extends a script, appends to a 2DA table and adds a kit.
mod="$game/demomod"
mkdir -p "$mod/kits" "$mod/backup"
cat >"$mod/demomod.tp2" <<'TP2'
BACKUP ~demomod/backup~
AUTHOR ~demo@example.com~

BEGIN ~The ferryman's sword and the duelist kit~
COPY_EXISTING ~SW1H01.ITM~ ~override/SW1H05.ITM~
  SAY NAME1 ~Ferryman's Blade~
COMPILE ~demomod/boatman.d~ ~demomod/boatman.baf~
EXTEND_BOTTOM ~INNKEEP.BCS~ ~demomod/boatman.baf~
APPEND ~SONGLIST.2DA~ ~4      River_Song    RIVER01.mus~
ADD_KIT ~DUELIST~
  ~DUELIST  1 0 0 0 1 0 0~
  ~DUELIST 3 3 2 0 0~
  ~DUELIST  11 13 9 3 3 3~
  ~DUELIST  1 0 0 0 0 -1~
  ~DUELIST  15 15 0 0 0 0~
  ~DUELIST  17 17 0 0 0 0~
  ~DUELIST  1 1 1 1 1 1 0 0 0~
  ~DUELIST  0 1 1 0 0 0~
  ~demomod/kits/b_duel.2da~
  ~KITTABLE K_FI_EL~
  ~0x00004000 2~
  ~Fd~
  ~89 90 $~
  SAY ~duelist~ SAY ~Duelist~ SAY ~DUELIST: a fighter who trusts one blade.~
// The kit's row number, for instance in an item that grants the kit.
COPY_EXISTING ~SW1H01.ITM~ ~override/SW1H06.ITM~
  WRITE_BYTE 0x10 ~%DUELIST%~
TP2
cat >"$mod/boatman.d" <<'D'
BEGIN ~BOATMAN~
IF ~True()~ THEN BEGIN hello
  SAY ~The river is calm tonight.~
  IF ~~ THEN EXIT
END
D
cat >"$mod/boatman.baf" <<'BAF'
IF
  See([ENEMY])
THEN
  RESPONSE #100
    Shout(ALERT)
END
BAF
printf 'KIT V1 duelist abilities\r\n' >"$mod/kits/b_duel.2da"
listing() { (cd "$game" && find . -path ./demomod -prune -o -name Tavik.log -prune -o \
  -name 'dialog*.tlk' -prune -o -type f -print0 | sort -z | xargs -0 sha1sum); }
before=$(listing)
echo "== (in build/demo-game) tavik --yes demomod/demomod.tp2 --tlkout dialog.tlk --ftlkout dialogf.tlk"
(cd "$game" && "$tavik" --yes demomod/demomod.tp2 --tlkout dialog.tlk --ftlkout dialogf.tlk)
echo "== cat Tavik.log; tail -2 override/KITLIST.2DA; od -An -tu1 -j16 -N1 override/SW1H06.ITM"
cat "$game/Tavik.log"
tail -2 "$game/override/KITLIST.2DA"
od -An -tu1 -j16 -N1 "$game/override/SW1H06.ITM"
echo "== (in build/demo-game) tavik --uninstall demomod/demomod.tp2"
(cd "$game" && "$tavik" --uninstall demomod/demomod.tp2)
# The string tables keep the mod's new strings: they are written after the
# component's backups end, as every run's new strings are.
if [ "$(listing)" = "$before" ]; then
  echo "demomod: uninstalled, every game file as it was"
else
  echo "demomod: the game files differ after uninstalling" >&2
  exit 1
fi
