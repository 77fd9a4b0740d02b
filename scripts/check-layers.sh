#!/usr/bin/env bash
# Checks that includes under src/ run only down the layers:
#   app > shell, platform > customer > codex_config > relay > net > base.
# Prints each include that reaches up or sideways and exits 1 if there is one.
set -euo pipefail
src=$(cd "${1:-$(dirname "$0")/../src}" && pwd)

# allowed[folder] = the folders its files may include (besides its own).
declare -A allowed=(
  [app]="shell platform customer codex_config relay net base"
  [shell]="customer/records relay net base"
  [platform]="shell relay net base"
  [customer]="codex_config relay net base"
  [codex_config]="relay net base"
  [relay]="net base"
  [net]="base"
  [base]=""
)

status=0
while IFS= read -r line; do
  file=${line%%:*}
  rel=${file#"$src"/}
  folder=${rel%%/*}
  target=$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"${line#*:*:}")
  [[ $target == */* ]] || continue           # generated headers (shared_constants.h)
  top=${target%%/*}
  [[ $top == "$folder" ]] && continue
  ok=0
  for a in ${allowed[$folder]-}; do
    [[ $target == "$a"/* ]] && ok=1
  done
  if ((!ok)); then
    echo "layer violation: $rel includes \"$target\""
    status=1
  fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' "$src" --include='*.h' --include='*.cpp' --include='*.inc')
exit $status
