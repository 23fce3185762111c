#!/usr/bin/env bash
# Checks that every unit under src/ includes only its own layer and the ones
# below it: core, resources, lang, then dialogue and scripts side by side,
# installer, cli. Scripts use the language layer only for its strings
# (lang/strings.h). Prints each include that breaks the rule; fails if any.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root/src"
# The layers each layer may include.
declare -A allowed=(
  [core]="core"
  [resources]="core resources"
  [lang]="core resources lang"
  [dialogue]="core resources lang dialogue"
  [scripts]="core resources scripts"
  [installer]="core resources lang dialogue scripts installer"
  [cli]="core resources lang dialogue scripts installer cli"
)
bad=0
for layer in "${!allowed[@]}"; do
  [ -d "$layer" ] || continue
  while IFS= read -r hit; do
    file=${hit%%:*}
    included=$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"$hit")
    target=${included%%/*}
    [ "$target" = "$included" ] && continue  # no folder: a generated or local file
    if [ "$layer" = scripts ] && [ "$included" = lang/strings.h ]; then continue; fi
    if [[ " ${allowed[$layer]} " != *" $target "* ]]; then
      echo "$file includes $included"
      bad=1
    fi
  done < <(grep -rHE '^[[:space:]]*#include "' "$layer" || true)
done
exit "$bad"
