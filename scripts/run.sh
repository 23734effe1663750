#!/usr/bin/env bash
# Starts Zembra on the simulated instrument from a build tree, under a virtual
# X server when there is no display.
set -euo pipefail
build="${1:-build/dev}"
exe="$build/bin/zembra"
if [ ! -x "$exe" ]; then
  echo "make run: the Zembra program (front panel) is not built yet in this tree;" >&2
  echo "only the libraries and their tests exist so far (see README.md)." >&2
  exit 2
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$exe" "${@:2}"
fi
exec "$exe" "${@:2}"
