#!/usr/bin/env bash
# The fuzz targets that map a DOS drive leave no folder behind in the temporary
# directory, and remove those that dead processes left.
#   fuzz_dirs_test.sh LOOP_BINARY...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
temp=$(mktemp -d)
trap 'rm -rf "$temp"' EXIT
sh -c 'exit 0' &
dead=$!
wait "$dead"
for binary in "$@"; do
  name=$(basename "$binary" _fuzz_loop)
  mkdir -p "$temp/mvx_${name}_fuzz_$dead/SHELL" "$temp/mvx_other_$dead"
  TMPDIR=$temp "$binary" --iterations 30 --seed 3 --crash "$temp/crash.bin" >/dev/null
  left=$(find "$temp" -mindepth 1 -maxdepth 1 -name 'mvx_*_fuzz_*')
  if [ -n "$left" ]; then
    echo "FAIL: $name left: $left"
    exit 1
  fi
  [ -d "$temp/mvx_other_$dead" ] || { echo "FAIL: $name removed a folder not its kind's"; exit 1; }
  echo "ok: $name"
done
