#!/usr/bin/env bash
# Runs one test program on a virtual X server of its own (Qt's xcb platform),
# so a test sees real windows, menus and pop-ups stacked on one screen. Used by
# the tests registered with the label xvfb (through build/<preset>/test-xvfb.sh,
# which sets the private test environment first).
#
#   xvfb-test.sh PROGRAM [ARGS...]
#
# Exit status: the program's own, or 77 ("skipped" for CTest) with the reason
# on standard output when no X server can be started here (xvfb-run, Xvfb or
# xauth missing, or Xvfb failing on every attempt).
#
# Listing the cases (--gtest_list_tests, as test discovery does) needs no
# display and runs on the offscreen platform, so discovery works on machines
# without an X server too.
#
# Environment: ZEMBRA_XVFB_RUN names the xvfb-run program (default: the one on
# PATH); ZEMBRA_XVFB_SCREEN the screen (default 1920x1080x24).
set -u

readonly kSkipStatus=77
readonly kAttempts=5

for arg in "$@"; do
  if [ "$arg" = "--gtest_list_tests" ]; then
    export QT_QPA_PLATFORM=offscreen
    exec "$@"
  fi
done

skip() {
  echo "ZEMBRA-SKIP: no X server for this test: $*"
  exit "$kSkipStatus"
}

[ $# -gt 0 ] || { echo "usage: xvfb-test.sh PROGRAM [ARGS...]" >&2; exit 2; }

xvfbRun="${ZEMBRA_XVFB_RUN:-xvfb-run}"
command -v "$xvfbRun" >/dev/null 2>&1 || skip "$xvfbRun not found"
command -v Xvfb >/dev/null 2>&1 || skip "Xvfb not found"
command -v xauth >/dev/null 2>&1 || skip "xauth not found"

# Never the user's own display: the program gets only the server started here.
unset DISPLAY WAYLAND_DISPLAY XAUTHORITY

work="$(mktemp -d "${TMPDIR:-/tmp}/zembra-xvfb.XXXXXX")" || skip "cannot create a temporary folder"
trap 'rm -rf "$work"' EXIT
screen="${ZEMBRA_XVFB_SCREEN:-1920x1080x24}"

for ((attempt = 1; attempt <= kAttempts; ++attempt)); do
  # Each run starts its search for a free display number at a random place,
  # so tests started together rarely try the same one; xvfb-run -a then moves
  # on past displays in use.
  first=$((100 + RANDOM % 800))
  rm -f "$work/started"
  # The marker tells "the server ran and so did the program" apart from
  # "the server never started", which xvfb-run reports with status 1 as a
  # failing program would.
  "$xvfbRun" -n "$first" -a -e "$work/xvfb.log" -s "-screen 0 $screen" \
    sh -c ': > "$0" && exec "$@"' "$work/started" "$@"
  status=$?
  if [ -e "$work/started" ]; then
    exit "$status"
  fi
  sleep "0.$((RANDOM % 5 + 1))"
done

reason="Xvfb did not start in $kAttempts attempts"
if [ -s "$work/xvfb.log" ]; then
  reason="$reason ($(tail -n 3 "$work/xvfb.log" | tr '\n' ' '))"
fi
skip "$reason"
