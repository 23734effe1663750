#!/usr/bin/env bash
# Checks the runner of the xvfb tests (scripts/xvfb-test.sh) against stand-in
# xvfb-run programs: the program's own exit status passes through, a server
# that never starts is retried and then reported as skipped (77) with its
# reason, listing the cases needs no server, the user's display never leaks in.
#   xvfb_runner_test.sh PATH/TO/xvfb-test.sh
set -u
runner="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Stand-ins for the server's tools, so the check does not depend on them here.
mkdir -p "$work/bin"
printf '#!/bin/sh\nexit 0\n' > "$work/bin/Xvfb"
printf '#!/bin/sh\nexit 0\n' > "$work/bin/xauth"
# A working xvfb-run: skips its options (-n N -a -e FILE -s ARGS) and runs the
# command on a made-up display.
cat > "$work/bin/xvfb-run" <<'SH'
#!/bin/sh
while [ $# -gt 0 ]; do
  case "$1" in -a) shift ;; -n|-e|-s) shift 2 ;; *) break ;; esac
done
DISPLAY=:4242 exec "$@"
SH
# One whose server never starts (xvfb-run says so with status 1).
printf '#!/bin/sh\necho "xvfb-run: error: Xvfb failed to start" >&2\nexit 1\n' > "$work/bin/broken-xvfb-run"
# One whose server fails twice, then starts.
cat > "$work/bin/flaky-xvfb-run" <<SH
#!/bin/sh
n=\$(cat "$work/tries" 2>/dev/null || echo 0); n=\$((n + 1)); echo \$n > "$work/tries"
[ \$n -le 2 ] && exit 1
exec "$work/bin/xvfb-run" "\$@"
SH
chmod +x "$work/bin/"*
export PATH="$work/bin:$PATH"

run() { # expected-status expected-output-pattern description command...
  local want="$1" pattern="$2" what="$3"
  shift 3
  local out status
  out="$(DISPLAY=:user-display WAYLAND_DISPLAY=wayland-user XAUTHORITY=/user/.Xauthority bash "$runner" "$@" 2>&1)"
  status=$?
  [ "$status" -eq "$want" ] || fail "$what: status $status, expected $want (output: $out)"
  if [ -n "$pattern" ] && ! grep -Eq -- "$pattern" <<<"$out"; then
    fail "$what: output lacks /$pattern/: $out"
  fi
}

run 0 '^:4242\|\|$' "the program runs on the server's display, not the user's" \
  sh -c 'echo "$DISPLAY|${WAYLAND_DISPLAY:-}|${XAUTHORITY:-}"'
run 3 '' "the program's own failure passes through" sh -c 'exit 3'
run 1 '' "status 1 from the program is a failure, not a missing server" sh -c 'exit 1'
ZEMBRA_XVFB_RUN=broken-xvfb-run run 77 '^ZEMBRA-SKIP: .*did not start' "a server that never starts is a skip" true
ZEMBRA_XVFB_RUN=flaky-xvfb-run run 0 '^ran$' "a server that starts on the third try runs the program" sh -c 'echo ran'
ZEMBRA_XVFB_RUN=no-such-xvfb-run run 77 '^ZEMBRA-SKIP: .*not found' "no xvfb-run at all is a skip" true
ZEMBRA_XVFB_RUN=no-such-xvfb-run run 0 '^offscreen' "listing the cases needs no server" \
  sh -c 'echo "$QT_QPA_PLATFORM $DISPLAY"' list --gtest_list_tests

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all runner checks passed"
