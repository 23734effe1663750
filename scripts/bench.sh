#!/usr/bin/env bash
# Runs every benchmark of a (release) build tree; each prints its figures
# beside the reference measured in the same run.
set -euo pipefail
build="${1:-build/release}"
shopt -s nullglob
found=0
for b in "$build"/bin/bench_*; do
  [ -x "$b" ] || continue
  found=1
  echo "== $(basename "$b")"
  "$b" --benchmark_min_time=0.2
done
if [ $found -eq 0 ]; then echo "no benchmarks built in $build/bin" >&2; fi
