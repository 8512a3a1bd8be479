#!/usr/bin/env bash
# Runs every fuzz target of the tree for SECONDS each (default 600) and keeps
# what they learn: the corpora live beside the targets
# (tests/<area>/fuzz/corpus/<target>/) and are merged back, minimised, after
# each run. Builds through each area's run-fuzz.sh (FUZZ_BUILD_ONLY=1) into
# OUTDIR (default build-fuzz/). Prints executions and coverage per target,
# also written to OUTDIR/fuzz-long-summary.txt; exits non-zero on a crash
# (the input is left in OUTDIR/<area>/artifacts/).
#
#   bash scripts/fuzz-long.sh [SECONDS] [OUTDIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
out=${2:-$root/build-fuzz}
mkdir -p "$out"
out=$(cd "$out" && pwd)
summary="$out/fuzz-long-summary.txt"
# The Config.ini target writes a file per input; keep that in memory.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm

status=0
printf '%-22s %8s %12s %8s %8s %10s %s\n' target seconds executions cov ft corpus result > "$summary"
for script in "$root"/tests/*/fuzz/run-fuzz.sh; do
  area=$(basename "$(dirname "$(dirname "$script")")")
  echo "== building $area fuzz targets"
  FUZZ_BUILD_ONLY=1 bash "$script" "$out"
  for target in "$out/$area"/fuzz_*; do
    [ -x "$target" ] && [ -f "$target" ] || continue
    name=$(basename "$target")
    kept="$root/tests/$area/fuzz/corpus/$name"
    work="$out/$area/long/$name"
    seeds="$out/$area/corpus/$name" # the starts run-fuzz.sh laid out
    [ -d "$seeds" ] || seeds="$out/$area/corpus"
    mkdir -p "$kept" "$work" "$seeds" "$out/$area/artifacts"
    log="$out/$area/$name-long.log"
    echo "-- $area/$name: ${seconds}s"
    if (cd "$out/$area" && "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
          -print_final_stats=1 -artifact_prefix="$out/$area/artifacts/$name-" \
          "$work" "$kept" "$seeds" > "$log" 2>&1); then
      result=ok
    else
      result=FAILED
      status=1
      tail -40 "$log"
    fi
    # Keep the smallest set of inputs that reaches everything found so far.
    merged="$out/$area/merged-$name"
    rm -rf "$merged" && mkdir -p "$merged"
    (cd "$out/$area" && "$target" -merge=1 "$merged" "$kept" "$work" "$seeds" > "$log.merge" 2>&1) &&
      rm -rf "$kept" && mv "$merged" "$kept"
    execs=$(grep -oE 'stat::number_of_executed_units: [0-9]+' "$log" | awk '{print $2}' | tail -1)
    last=$(grep -E '^#[0-9]+' "$log" | grep -E 'cov: ' | tail -1)
    cov=$(grep -oE 'cov: [0-9]+' <<<"$last" | awk '{print $2}')
    ft=$(grep -oE 'ft: [0-9]+' <<<"$last" | awk '{print $2}')
    files=$(find "$kept" -type f | wc -l)
    bytes=$(du -sb "$kept" | awk '{print $1}')
    printf '%-22s %8s %12s %8s %8s %10s %s\n' "$area/$name" "$seconds" "${execs:-?}" "${cov:-?}" \
      "${ft:-?}" "$files/${bytes}b" "$result" | tee -a "$summary"
  done
done
echo "summary: $summary"
exit $status
