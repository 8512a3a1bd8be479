#!/usr/bin/env bash
# Builds everything with warnings as errors (the test preset) and runs the
# whole test suite: CTest (both database backends, the reader simulator,
# widgets offscreen), then the bounded fuzz runs, then Rovex.dll under Wine.
# Starts and stops what the tests need.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${GATEBOOK_TEST_BUILD:-$root/build-test}
jobs=$(nproc)

bash "$root/scripts/install-deps.sh"

# One code style, and includes that only run down the layers: a fault in
# either fails the run before anything is built.
bash "$root/scripts/check-format.sh"
python3 "$root/scripts/check-layers.py"

# Short path: it also serves as a Config.ini server name (19 characters at most).
# Started before the build: the tests are listed as they are built, and the
# store tests have a PostgreSQL case only when the cluster is there.
pgdir=$(mktemp -d /tmp/gbpg.XXXXXX)
cleanup() { bash "$root/scripts/pg-test-cluster.sh" stop "$pgdir"; }
trap cleanup EXIT
bash "$root/scripts/pg-test-cluster.sh" start "$pgdir" >/dev/null
export GATEBOOK_TEST_PG_HOST="$pgdir"
export GATEBOOK_TEST_PG_PORT=5432

# The test build of CMakePresets.json (scripts/sanitize.sh: its sanitizer build).
cmake -S "$root" --preset "${GATEBOOK_TEST_PRESET:-test}" -B "$build" >/dev/null
cmake --build "$build" -j "$jobs"

export QT_QPA_PLATFORM=offscreen
# Python's caches of the end-to-end scripts stay out of the source tree.
export PYTHONDONTWRITEBYTECODE=1
export GATEBOOK_SCREENSHOTS="$build/screenshots"
mkdir -p "$GATEBOOK_SCREENSHOTS"

status=0
ctest_log="$build/ctest-summary.log"
# No test writes into the source tree: whatever appears there during the run
# (outside the build folders) fails it.
marker="$build/tests-started"
touch "$marker"
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600) | tee "$ctest_log" || status=1
written=$(find "$root" \( -path "$root/.git" -o -path "$build" -o -path "$root/build*" -o -path "$root/obj-*" \) \
  -prune -o -newer "$marker" -print)
if [ -n "$written" ]; then
  echo "tests wrote into the source tree:"
  echo "$written"
  status=1
fi

# The counts of a run whose log ends with "WHAT: N passed, M failed": into
# passed and failed; a log without that line counts as one failure.
read_counts() {
  local log=$1 what=$2 line
  line=$(grep -E "^$what: [0-9]+ passed, [0-9]+ failed" "$log" | tail -n1 || true)
  if [ -n "$line" ]; then
    passed=$(sed -E 's/.*: ([0-9]+) passed.*/\1/' <<<"$line")
    failed=$(sed -E 's/.* ([0-9]+) failed.*/\1/' <<<"$line")
  else
    passed=0
    failed=1
    status=1
  fi
}

# Bounded fuzz runs: every fuzz target built by the fuzz preset and run for
# its few seconds (scripts/sanitize.sh skips them: they are sanitized already).
fuzz_passed=0
fuzz_failed=0
if [ "${GATEBOOK_TEST_FUZZ:-1}" = 1 ]; then
  fuzz_log="$build/fuzz-tests.log"
  bash "$root/scripts/fuzz.sh" "$build/fuzz" | tee "$fuzz_log" || status=1
  read_counts "$fuzz_log" "fuzz targets"
  fuzz_passed=$passed
  fuzz_failed=$failed
fi

# Rovex.dll under Wine: both architectures cross-built, registered and called
# (C++ client and VBScript against the reader simulator). Each check counts.
wine_passed=0
wine_failed=0
wine_log="$build/wine-tests.log"
echo "== Rovex.dll under Wine"
wine_start=$SECONDS
if bash "$root/scripts/build-windows.sh" "$build/windows"; then
  bash "$root/tests/com/run-wine-tests.sh" "$build/windows" "$build/tools/reader-sim/reader-sim" | tee "$wine_log" || status=1
  read_counts "$wine_log" "wine tests"
  wine_passed=$passed
  wine_failed=$failed
else
  echo "build-windows.sh failed"
  wine_failed=1
  status=1
fi
echo "== Rovex.dll under Wine: $((SECONDS - wine_start)) s"

# One closing line for the whole run: CTest cases, fuzz targets and Wine checks.
summary=$(grep -E '^ *[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$ctest_log" | tail -n1 || true)
total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
ctest_failed=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$summary")
if [ -z "$summary" ]; then
  echo "no CTest summary found"
  exit 1
fi
echo "$((total - ctest_failed + fuzz_passed + wine_passed)) passed, $((ctest_failed + fuzz_failed + wine_failed)) failed"
exit $status
