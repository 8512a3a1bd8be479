#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset: clang with address and
# undefined-behaviour sanitizers) into OUTDIR and runs each one, from the
# seeds its CMakeLists.txt names and the corpus kept beside it
# (tests/<area>/fuzz/corpus/<target>/). The test command runs every target
# for the few seconds its CMakeLists.txt gives it.
#
#   fuzz.sh [--seconds N] [--keep] OUTDIR
#     --seconds N  every target N seconds instead
#     --keep       merge what the runs found, minimised, back into the kept
#                  corpora, and write executions and coverage per target to
#                  OUTDIR/fuzz-summary.txt (scripts/fuzz-long.sh)
#
# A crashing input is left in OUTDIR/artifacts/, the log of each target in
# OUTDIR/logs/. The last line says "fuzz targets: N passed, M failed"; the
# exit status is 1 when a target failed or could not be built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=
keep=0
while [ $# -gt 1 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    *) break ;;
  esac
done
out=${1:?usage: fuzz.sh [--seconds N] [--keep] OUTDIR}
mkdir -p "$out"
out=$(cd "$out" && pwd)

echo "== building the fuzz targets in $out"
if ! cmake -S "$root" --preset fuzz -B "$out" >"$out/configure.log" 2>&1 ||
   ! cmake --build "$out" --target fuzz -j "$(nproc)" >"$out/build.log" 2>&1; then
  tail -40 "$out/configure.log" "$out/build.log" 2>/dev/null
  echo "fuzz targets: 0 passed, 1 failed"
  exit 1
fi

# Inputs some targets write as files (Config.ini, .xls copies for freexl) go
# to a private folder, in memory when there is one.
scratch_parent=$out
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch_parent=/dev/shm
summary="$out/fuzz-summary.txt"
[ $keep = 1 ] && printf '%-22s %8s %12s %8s %8s %10s %s\n' target seconds executions cov ft \
  corpus result >"$summary"
mkdir -p "$out/artifacts" "$out/logs"
passed=0
failed=0
while IFS= read -r line; do
  [ -n "$line" ] || continue
  # Tab-separated fields, any of which may be empty (a tab is whitespace to read).
  IFS=$'\x1f' read -r target binary time kept seeds options <<<"${line//$'\t'/$'\x1f'}"
  name=${target#*/}
  time=${seconds:-$time}
  work="$out/corpus/$name"
  log="$out/logs/$name.log"
  mkdir -p "$work"
  IFS='|' read -r -a seed_list <<<"$seeds"
  for seed in "${seed_list[@]}"; do
    if [ -d "$seed" ]; then cp -r "$seed/." "$work/"; elif [ -f "$seed" ]; then cp "$seed" "$work/"; fi
  done
  IFS='|' read -r -a option_list <<<"$options"
  [ $keep = 1 ] && mkdir -p "$kept"
  corpora=("$work")
  [ -d "$kept" ] && corpora+=("$kept")
  scratch=$(mktemp -d "$scratch_parent/gatebook-fuzz.XXXXXX")
  echo "-- $target: ${time}s"
  if (cd "$out" && TMPDIR=$scratch "$binary" -max_total_time="$time" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$out/artifacts/$name-" \
        "${option_list[@]}" "${corpora[@]}" >"$log" 2>&1); then
    result=ok
    passed=$((passed + 1))
    grep -E 'stat::number_of_executed_units|cov:' "$log" | tail -2 || true
  else
    result=FAILED
    failed=$((failed + 1))
    echo "$target FAILED; see $log and $out/artifacts/"
    tail -40 "$log"
  fi
  if [ $keep = 1 ]; then
    # Keep the smallest set of inputs that reaches everything found so far.
    merged="$out/merged/$name"
    rm -rf "$merged" && mkdir -p "$merged"
    (cd "$out" && TMPDIR=$scratch "$binary" -merge=1 "$merged" "$kept" "$work" >"$log.merge" 2>&1) &&
      rm -rf "$kept" && mv "$merged" "$kept"
    execs=$(grep -oE 'stat::number_of_executed_units: [0-9]+' "$log" | awk '{print $2}' | tail -1 || true)
    last=$(grep -E '^#[0-9]+' "$log" | grep -E 'cov: ' | tail -1 || true)
    cov=$(grep -oE 'cov: [0-9]+' <<<"$last" | awk '{print $2}' || true)
    ft=$(grep -oE 'ft: [0-9]+' <<<"$last" | awk '{print $2}' || true)
    files=$(find "$kept" -type f | wc -l)
    bytes=$(du -sb "$kept" | awk '{print $1}')
    printf '%-22s %8s %12s %8s %8s %10s %s\n' "$target" "$time" "${execs:-?}" "${cov:-?}" \
      "${ft:-?}" "$files/${bytes}b" "$result" | tee -a "$summary"
  fi
  rm -rf "$scratch"
done <"$out/fuzz-targets.txt"
[ $keep = 1 ] && echo "summary: $summary"
echo "fuzz targets: $passed passed, $failed failed"
[ $failed -eq 0 ] && [ $passed -gt 0 ]
