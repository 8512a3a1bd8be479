#!/usr/bin/env bash
# Builds gatebook and starts it. With no Config.ini server name it runs on the
# embedded database in its program folder (created on first start).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${GATEBOOK_BUILD:-$root/build}
bash "$root/scripts/install-deps.sh"
# The ordinary build of CMakePresets.json: the programs, without tests.
cmake -S "$root" --preset default -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" --target gatebook gatebookctl
export GATEBOOK_HOME=${GATEBOOK_HOME:-$root/school}
mkdir -p "$GATEBOOK_HOME"
exec "$build/app/gatebook" "$@"
