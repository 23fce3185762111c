#!/usr/bin/env bash
# Start-up: a run that does nothing against /bin/true, and loading the scale
# game (the KEY and both string tables) to show one string against `cat` of
# those three files.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
source "$here/lib.sh"
game=$(ensure_scale_game "$build")
cd "$game"
pair "startup: --nogame vs /bin/true" 2 "$tavik" --nogame :: /bin/true
pair "startup: --game . --string 0 vs cat KEY+TLKs" 1.0 \
  "$tavik" --game . --string 0 :: cat chitin.key dialog.tlk dialogf.tlk
