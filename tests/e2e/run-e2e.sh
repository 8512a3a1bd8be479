#!/usr/bin/env bash
# Runs the end-to-end test of the real program under a private Xvfb display,
# the openbox window manager (focus and dialogs behave as on a desktop) and a
# private session bus with the accessibility bus.
#   run-e2e.sh PATH/TO/gatebook
# Whatever happens, every process it started is stopped and its temporary
# folder removed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
gatebook=$(realpath "$1")
work=$(mktemp -d /tmp/gatebook-e2e.XXXXXX)
pids=()

cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# Waits up to 10 s for COMMAND to succeed.
wait_for() {
  local _
  for _ in $(seq 1 100); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "run-e2e: gave up waiting for: $*" >&2
  return 1
}

# A free display chosen by Xvfb itself, written to fd 3 once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for test -s "$work/display"
export DISPLAY=":$(head -n1 "$work/display")"
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"

dbus-daemon --session --nofork --nopidfile --print-address=4 4>"$work/bus" >/dev/null 2>&1 &
pids+=($!)
wait_for grep -q . "$work/bus"
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")

/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
pids+=($!)
wait_for dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress

openbox --startup "touch $work/wm-ready" >"$work/openbox.log" 2>&1 &
pids+=($!)
wait_for test -e "$work/wm-ready"

export QT_QPA_PLATFORM=xcb
export NO_AT_BRIDGE=0
export GATEBOOK_E2E_TMP="$work"
status=0
/usr/bin/python3 "$here/gatebook_e2e.py" "$gatebook" || status=$?
exit "$status"
