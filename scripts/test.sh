#!/usr/bin/env bash
# Builds everything with warnings as errors and runs the whole test suite:
# CTest (both database backends, the reader simulator, widgets offscreen),
# then the bounded fuzz runs, then Rovex.dll under Wine. Starts and stops what
# the tests need.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${GATEBOOK_TEST_BUILD:-$root/build-test}
jobs=$(nproc)

bash "$root/scripts/install-deps.sh"

# One code style, and includes that only run down the layers: a fault in
# either fails the run before anything is built.
bash "$root/scripts/check-format.sh"
python3 "$root/scripts/check-layers.py"

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGATEBOOK_WERROR=ON "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$jobs"

# Short path: it also serves as a Config.ini server name (19 characters at most).
pgdir=$(mktemp -d /tmp/gbpg.XXXXXX)
cleanup() { bash "$root/scripts/pg-test-cluster.sh" stop "$pgdir"; }
trap cleanup EXIT
bash "$root/scripts/pg-test-cluster.sh" start "$pgdir" >/dev/null

export GATEBOOK_TEST_PG_HOST="$pgdir"
export GATEBOOK_TEST_PG_PORT=5432
export QT_QPA_PLATFORM=offscreen
export GATEBOOK_SCREENSHOTS="$build/screenshots"
mkdir -p "$GATEBOOK_SCREENSHOTS"

status=0
ctest_log="$build/ctest-summary.log"
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600) | tee "$ctest_log" || status=1

# Bounded fuzz runs (their scripts build with clang and exit non-zero on a crash).
fuzz_passed=0
fuzz_failed=0
for fuzz in "$root"/tests/*/fuzz/run-fuzz.sh; do
  [ "${GATEBOOK_TEST_FUZZ:-1}" = 1 ] || break # scripts/sanitize.sh: the fuzz targets are sanitized already
  [ -f "$fuzz" ] || continue
  echo "== fuzz: ${fuzz#$root/}"
  if bash "$fuzz" "$build/fuzz"; then
    fuzz_passed=$((fuzz_passed + 1))
  else
    fuzz_failed=$((fuzz_failed + 1))
    status=1
  fi
done

# Rovex.dll under Wine: both architectures cross-built, registered and called
# (C++ client and VBScript against the reader simulator). Each check counts.
wine_passed=0
wine_failed=0
wine_log="$build/wine-tests.log"
echo "== Rovex.dll under Wine"
wine_start=$SECONDS
if bash "$root/scripts/build-windows.sh" "$build/windows"; then
  bash "$root/tests/com/run-wine-tests.sh" "$build/windows" "$build/tools/reader-sim/reader-sim" | tee "$wine_log" || status=1
  wine_summary=$(grep -E '^wine tests: [0-9]+ passed, [0-9]+ failed' "$wine_log" | tail -n1 || true)
  if [ -n "$wine_summary" ]; then
    wine_passed=$(sed -E 's/^wine tests: ([0-9]+) passed.*/\1/' <<<"$wine_summary")
    wine_failed=$(sed -E 's/.* ([0-9]+) failed.*/\1/' <<<"$wine_summary")
  else
    wine_failed=1
    status=1
  fi
else
  echo "build-windows.sh failed"
  wine_failed=1
  status=1
fi
echo "== Rovex.dll under Wine: $((SECONDS - wine_start)) s"

# One closing line for the whole run: CTest cases, fuzz scripts and Wine checks.
summary=$(grep -E '^ *[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$ctest_log" | tail -n1 || true)
total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
failed=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$summary")
if [ -z "$summary" ]; then
  echo "no CTest summary found"
  exit 1
fi
echo "$((total - failed + fuzz_passed + wine_passed)) passed, $((failed + fuzz_failed + wine_failed)) failed"
exit $status
