#!/usr/bin/env bash
# Runs a command on a desktop of its own: a fresh Xvfb server with the
# openbox window manager, so that frames, focus, centring, the clipboard and
# popups behave as on a user's desktop. The command gets DISPLAY; the server
# and the window manager end with it.
#   tests/desktop/with-desktop.sh [-s WIDTHxHEIGHT] COMMAND [ARG ...]
set -euo pipefail
size=1024x768
if [ "${1:-}" = "-s" ]; then size=$2; shift 2; fi
[ $# -gt 0 ] || { echo "usage: $0 [-s WxH] COMMAND [ARG ...]" >&2; exit 2; }

work=$(mktemp -d)
xvfb=
wm=
stop_desktop() {
  # Either may have ended already.
  if [ -n "$wm" ]; then kill "$wm" 2>/dev/null || true; fi
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  wm=
  xvfb=
}
cleanup() {
  stop_desktop
  rm -rf "$work"
}
trap cleanup EXIT
# A signal ends the run through the same cleanup: no server is left behind.
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 141' PIPE
trap 'exit 143' TERM

# Waits up to five seconds for a command to succeed.
wait_for() {
  for _ in $(seq 100); do "$@" >/dev/null 2>&1 && return 0; sleep 0.05; done
  return 1
}

# Starts the server and the window manager; false when either does not come
# up. The server picks a free display number and writes it, with a line end,
# to fd 3 once it listens.
start_desktop() {
  : >"$work/display"
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  exec 3>&-
  wait_for grep -q '^[0-9][0-9]*$' "$work/display" || return 1
  export DISPLAY=":$(head -n 1 "$work/display")"
  wait_for xdpyinfo || return 1
  # openbox owns the screen once it has set _NET_SUPPORTING_WM_CHECK.
  HOME="$work" openbox --sm-disable >"$work/openbox.log" 2>&1 &
  wm=$!
  wait_for sh -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'"
}

# Many desktops starting at once can race for a display number; a desktop
# that does not come up is started afresh.
started=false
for attempt in 1 2 3; do
  if start_desktop; then started=true; break; fi
  echo "desktop start $attempt failed" >&2
  cat "$work/xvfb.log" "$work/openbox.log" >&2 2>/dev/null || true
  stop_desktop
done
$started || { echo "no desktop" >&2; exit 1; }
unset QT_QPA_PLATFORM

# The command is ended after KVALTO_DESKTOP_TIMEOUT seconds (default 240, inside
# CTest's own limit, so that the desktop is still taken down here), and a
# timeout or a failure is said, not only passed on as the exit status.
limit=${KVALTO_DESKTOP_TIMEOUT:-240}
status=0
timeout --kill-after=10 "$limit" "$@" || status=$?
case $status in
0) ;;
124 | 137) echo "with-desktop: $1 timed out after $limit s" >&2 ;;
*) echo "with-desktop: $1 failed with exit status $status" >&2 ;;
esac
exit $status
