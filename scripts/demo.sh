#!/usr/bin/env bash
# Installs what is missing, builds tavik and runs it on the bundled demo game.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/bootstrap.sh"
bash "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=Release
tavik="$root/build/tavik"
export TERM=xterm
echo "== tavik --help"
"$tavik" --help || true
