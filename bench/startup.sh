#!/usr/bin/env bash
# A run that does nothing, against /bin/true.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
t=$(best_of 20 "$tavik" --nogame)
base=$(best_of 20 /bin/true)
report "startup: tavik --nogame vs /bin/true" "$t" "$base" 3
