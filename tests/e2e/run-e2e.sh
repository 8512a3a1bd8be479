#!/usr/bin/env bash
# Runs the end-to-end test of the real program under a private Xvfb display
# and a private session bus with the accessibility bus.
#   run-e2e.sh PATH/TO/gatebook
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
gatebook=$(realpath "$1")
display=":$(( 90 + RANDOM % 800 ))"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
export DISPLAY=$display
export QT_QPA_PLATFORM=xcb
export NO_AT_BRIDGE=0
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d /tmp/gatebook-e2e-run.XXXXXX)}
dbus-run-session -- bash -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  sleep 1
  /usr/bin/python3 "${E2E_SCRIPT:-$0}" "$1"' "$here/gatebook_e2e.py" "$gatebook"
