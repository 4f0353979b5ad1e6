#!/usr/bin/env bash
# Fails when a library's source includes a header of a library it does not link.
# Each folder below is one library; the table lists the libraries each may include.
# Longer folder names win, so "core/results" is its own library beside "core".
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

declare -A ALLOWED=(
  [engine]=""
  [core]="engine"
  [core/interfacetext]="core engine"
  [core/results]="core engine"
  [package/lzss]=""
  [soup]="core core/interfacetext core/results engine package/lzss"
  [package]="soup core core/interfacetext core/results engine package/lzss"
  [assetdb]="package soup core core/interfacetext core/results engine package/lzss"
  [gscompiler]="soup core core/interfacetext core/results engine package/lzss"
  [validation]="assetdb package soup core core/interfacetext core/results engine package/lzss"
  [app]="validation gscompiler assetdb package soup core core/interfacetext core/results engine package/lzss"
)

# The library a path (file or include) belongs to: the longest library folder it starts with.
library_of() {
  local path="$1" best=""
  for lib in "${!ALLOWED[@]}"; do
    if [[ "$path" == "$lib/"* && ${#lib} -gt ${#best} ]]; then best="$lib"; fi
  done
  printf '%s' "$best"
}

failures=0
cd "$ROOT"
while IFS= read -r file; do
  own="$(library_of "$file")"
  [ -n "$own" ] || continue
  while IFS= read -r line; do
    target="${line#*\"}"
    target="${target%%\"*}"
    lib="$(library_of "$target")"
    [ -z "$lib" ] && continue          # a system or generated header
    [ "$lib" = "$own" ] && continue
    if [[ " ${ALLOWED[$own]} " != *" $lib "* ]]; then
      echo "$file: includes \"$target\" of $lib, which $own does not link"
      failures=$((failures + 1))
    fi
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(git ls-files -co --exclude-standard -- engine core soup package assetdb gscompiler validation app \
           | grep -E '\.(c|cpp|h|hpp|l|y)$')

if ((failures)); then
  echo "check_layers: $failures include(s) point at a library that is not linked"
  exit 1
fi
echo "check_layers: every include points at the library itself or one it links"
