#!/usr/bin/env bash
# Installs the build tree with `cmake --install` and unpacks the `cpack -G TGZ` archive, each into
# an empty folder, and checks that either gives a ready installation: the program, its validation
# data folder, the interface text, the manual page and the bash completion, and a program that
# runs from there.
#   run_install_test.sh <build tree>
set -euo pipefail
build="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/velmar-install.XXXXXX")"
trap 'rm -rf "$work"' EXIT

check_layout() {
  local root="$1" what="$2" path
  for path in bin/VelmarUtil bin/KMXData data/interfacetext.chump \
              share/man/man1/VelmarUtil.1 share/bash-completion/completions/VelmarUtil; do
    if [ ! -e "$root/$path" ]; then
      echo "$what: $path is missing" >&2
      exit 1
    fi
  done
  [ -x "$root/bin/VelmarUtil" ] || { echo "$what: bin/VelmarUtil is not executable" >&2; exit 1; }
  [ -d "$root/bin/KMXData" ] || { echo "$what: bin/KMXData is not a folder" >&2; exit 1; }
  # Started from elsewhere: the installation root is found from the program's own path.
  local out status=0
  out="$(cd "$work" && "$root/bin/VelmarUtil" version 2>&1)" || status=$?
  if [ "$status" -ne 0 ] || [[ "$out" != "Build 39979"* ]]; then
    echo "$what: 'VelmarUtil version' gave status $status and: $out" >&2
    exit 1
  fi
}

cmake --install "$build" --prefix "$work/installed" >/dev/null
check_layout "$work/installed" "cmake --install"

(cd "$build" && cpack -G TGZ -B "$work/package" >/dev/null)
archives=("$work"/package/*.tar.gz)
[ -f "${archives[0]}" ] || { echo "cpack wrote no .tar.gz" >&2; exit 1; }
# Every path of the archive lies under bin/, data/ or share/: unpacked into a root, nothing else.
if tar -tzf "${archives[0]}" | grep -Ev '^(\./)?(bin|data|share)(/|$)' | grep -q .; then
  echo "the archive holds paths outside bin/, data/ and share/:" >&2
  tar -tzf "${archives[0]}" >&2
  exit 1
fi
mkdir "$work/unpacked"
tar -xzf "${archives[0]}" -C "$work/unpacked"
check_layout "$work/unpacked" "cpack -G TGZ"
echo "install and archive layouts are complete"
