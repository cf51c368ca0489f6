#!/usr/bin/env bash
# Runs every benchmark script bench/*_bench.sh against a build directory (default build-bench)
# and fails when any of them misses its goal.
set -uo pipefail
build="${1:-build-bench}"
if [ ! -d "$build" ]; then
  echo "run-all.sh: no build directory $build" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
failed=()
for script in "$here"/*_bench.sh; do
  [ -e "$script" ] || continue
  if ! bash "$script" "$build"; then
    failed+=("$(basename "$script")")
  fi
  echo
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "benchmarks that missed their goal or failed: ${failed[*]}"
  exit 1
fi
echo "every benchmark met its goal"
