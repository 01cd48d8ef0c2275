#!/usr/bin/env bash
# With nothing on the clipboard, and again once the clipboard's owner has
# gone, Ctrl+V, Shift+Insert and the middle button in the editor leave kvalto
# running with the typed text as it was. Runs on a desktop of its own:
#   tests/desktop/with-desktop.sh tests/desktop/paste-empty-clipboard.sh KVALTO
# With KVALTO_SHOT set, a failure leaves a screenshot of the desktop there.
set -euo pipefail
app=$(realpath "$1")
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  [ -n "${KVALTO_SHOT:-}" ] && import -window root "$KVALTO_SHOT"
  echo "FAIL: $*" >&2
  for log in "$work"/*.log; do [ -s "$log" ] && { echo "--- $log" >&2; cat "$log" >&2; }; done
  exit 1
}

# The first visible window of process $1 named $2, within ten seconds.
window_of() {
  local id
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --pid "$1" --name "$2" 2>/dev/null | head -n 1) || true
    [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.1
  done
  fail "no window \"$2\" of process $1"
}

# Brings window $1 to the front and waits until it has the focus, so that
# no key meant for it goes elsewhere.
focus() {
  for _ in $(seq 50); do
    xdotool windowraise "$1" windowactivate "$1" 2>/dev/null || true
    sleep 0.2
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ] && { sleep 0.3; return 0; }
  done
  fail "window $1 does not take the focus"
}

# Waits until the window in front is named $1: a dialog that just opened.
await_front() {
  for _ in $(seq 100); do
    [ "$(xdotool getactivewindow getwindowname 2>/dev/null)" = "$1" ] && { sleep 0.3; return 0; }
    sleep 0.1
  done
  fail "no window \"$1\" came to the front"
}

wait_for_file() {
  for _ in $(seq 100); do
    [ -e "$1" ] && return 0
    sleep 0.1
  done
  fail "$1 was not created"
}

# Starts kvalto as instance $1; sets pid and window.
start() {
  (cd "$work" && HOME="$work" exec "$app") >"$work/$1.log" 2>&1 &
  pid=$!
  pids+=("$pid")
  window=$(window_of "$pid" '^KVALTO$')
}

# Creates the program $2 (a name in the folder kvalto starts in) in the
# kvalto of process $1, window $3, and types two lines into it.
create_and_type() {
  focus "$3"
  xdotool key --clearmodifiers ctrl+n
  await_front "Save As"
  xdotool type --delay 20 "$2"
  xdotool key Return
  wait_for_file "$work/$2.kvalt"
  focus "$3"
  # Into the editor, as a user clicks into it.
  xdotool mousemove --window "$3" 100 150 click 1
  xdotool type --delay 20 incd
  xdotool key Return
  xdotool type --delay 20 stop
}

# Pastes every way into the editor of process $1, window $2, saves, and
# checks that it still runs and that the file holds the typed lines only.
paste_every_way() {
  focus "$2"
  xdotool key --clearmodifiers ctrl+v
  xdotool key --clearmodifiers shift+Insert
  # The middle button in the editor's text area.
  xdotool mousemove --window "$2" 100 150 click 2
  sleep 0.5
  kill -0 "$1" 2>/dev/null || fail "kvalto ended after a paste with $3"
  focus "$2"
  xdotool key --clearmodifiers ctrl+s
  sleep 0.5
  kill -0 "$1" 2>/dev/null || fail "kvalto ended on saving after a paste with $3"
  [ "$(od -An -c "$work/typed.kvalt" | tr -s ' ')" = "$(printf 'incd\r\nstop' | od -An -c | tr -s ' ')" ] ||
    fail "after a paste with $3 the file holds: $(od -An -c "$work/typed.kvalt")"
}

start first
first=$pid
first_window=$window
create_and_type "$first" typed "$first_window"
paste_every_way "$first" "$first_window" "an empty clipboard"

# A second kvalto takes the clipboard and the selection, and is gone. It
# opens where the first one stands; moved to the corner, no click or key
# meant for it lands in the first one under a busy machine.
start second
second=$pid
xdotool windowmove "$window" 0 0
create_and_type "$second" owner "$window"
focus "$window"
xdotool key --clearmodifiers ctrl+a ctrl+c
sleep 0.3
kill -9 "$second"
wait "$second" 2>/dev/null || true
paste_every_way "$first" "$first_window" "the clipboard's owner gone"
echo "PASS"
