#!/usr/bin/env bash
# Runs every fuzz target of the tree for SECONDS each (default 600) and keeps
# what they learn: the corpora live beside the targets
# (tests/<area>/fuzz/corpus/<target>/) and are merged back, minimised, after
# each run. Builds and runs through scripts/fuzz.sh into OUTDIR (default
# build-fuzz/). Prints executions and coverage per target, also written to
# OUTDIR/fuzz-summary.txt; exits non-zero on a crash (the input is left in
# OUTDIR/artifacts/).
#
#   bash scripts/fuzz-long.sh [SECONDS] [OUTDIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exec bash "$root/scripts/fuzz.sh" --seconds "${1:-600}" --keep "${2:-$root/build-fuzz}"
