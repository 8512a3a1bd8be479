#!/usr/bin/env bash
# Builds everything with warnings as errors and runs the whole test suite:
# CTest (both database backends, the reader simulator, widgets offscreen),
# then the bounded fuzz runs. Starts and stops what the tests need.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${GATEBOOK_TEST_BUILD:-$root/build-test}
jobs=$(nproc)

bash "$root/scripts/install-deps.sh"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGATEBOOK_WERROR=ON >/dev/null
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
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600) || status=1

# Bounded fuzz runs (their scripts build with clang and exit non-zero on a crash).
for fuzz in "$root"/tests/*/fuzz/run-fuzz.sh; do
  [ -f "$fuzz" ] || continue
  echo "== fuzz: ${fuzz#$root/}"
  bash "$fuzz" "$build/fuzz" || status=1
done
exit $status
