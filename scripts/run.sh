#!/usr/bin/env bash
# Starts Zembra on the simulated instrument from a build tree, under a virtual
# X server when there is no display. The control modules of the tree are
# registered in a registry inside the tree (never the user's), so the program
# creates the controls it was built with; the driver-product module registers
# its property pages itself.
set -euo pipefail
build="${1:-build/dev}"
exe="$build/bin/zembra"
regsvr="$build/bin/zembra-regsvr"
export ZEMBRA_REGISTRY="$(cd "$build" && pwd)/registry.ini"
if [ -x "$regsvr" ]; then
  for module in libzmbhscope.so libmxparser.so libmxparserpage.so libkvxocx32.so; do
    if [ -f "$build/lib/$module" ]; then
      "$regsvr" "$build/lib/$module" >/dev/null || { echo "make run: could not register $module" >&2; exit 1; }
    fi
  done
fi
if [ ! -x "$exe" ]; then
  echo "make run: the Zembra program (front panel) is not built yet in this tree;" >&2
  echo "the control modules are registered in $ZEMBRA_REGISTRY, and the libraries" >&2
  echo "and their tests exist (see README.md and docs/status.md)." >&2
  exit 2
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$exe" "${@:2}"
fi
exec "$exe" "${@:2}"
