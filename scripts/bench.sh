#!/usr/bin/env bash
# Runs every benchmark of a (release) build tree; each prints its figures
# beside the reference measured in the same run. Every benchmark runs in the
# build tree's private test environment (test-env.sh: HOME, the XDG folders,
# the component registry and the offscreen Qt platform all point into the
# build tree), so no benchmark reads or writes the user's own files.
set -euo pipefail
build="${1:-build/release}"
wrapper="$build/test-env.sh"
if [ ! -x "$wrapper" ]; then
  echo "bench: $wrapper is missing; configure the tree first (cmake --preset release)" >&2
  exit 2
fi
shopt -s nullglob
found=0
for b in "$build"/bin/bench_*; do
  [ -x "$b" ] || continue
  found=1
  echo "== $(basename "$b")"
  "$wrapper" "$b" --benchmark_min_time=0.2
done
if [ $found -eq 0 ]; then echo "no benchmarks built in $build/bin" >&2; fi
