#!/usr/bin/env bash
# The whole test suite built with AddressSanitizer and UndefinedBehavior-
# Sanitizer (gcc; the sanitize preset) in its own build folder (build-asan/,
# or GATEBOOK_SANITIZE_BUILD), run by the test command without its fuzz runs
# (those are sanitized already). A memory fault, a leak or undefined
# behaviour stops the process, so the test that caused it fails and prints
# the report. Ends with the sanitizers' summary; exits non-zero on any report
# or failed test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${GATEBOOK_SANITIZE_BUILD:-$root/build-asan}
mkdir -p "$build"
log="$build/sanitize.log"

# Every report also goes to a file of its own (sanitizer-reports/<kind>.<pid>), so that
# one from a child process is counted even when its test expected a failure;
# the distinct exit status 86 tells it from the program's own codes.
reports="$build/sanitizer-reports"
rm -rf "$reports" && mkdir -p "$reports"
common="exitcode=86:halt_on_error=1"
export ASAN_OPTIONS="$common:log_path=$reports/asan:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
# Leaks inside the system's libraries (fontconfig, the X and D-Bus clients)
# are theirs, not ours.
export LSAN_OPTIONS="suppressions=$root/scripts/sanitize.supp:print_suppressions=0"
export UBSAN_OPTIONS="$common:log_path=$reports/ubsan:print_stacktrace=1"
# The sanitizer build of CMakePresets.json (its flags are there).
export GATEBOOK_TEST_PRESET=sanitize GATEBOOK_TEST_BUILD="$build" GATEBOOK_TEST_FUZZ=0

status=0
bash "$root/scripts/test.sh" 2>&1 | tee "$log" || status=1

count=$(find "$reports" -type f | wc -l)
echo "== sanitizer summary: $count report(s) (in $reports)"
for f in "$reports"/*; do
  [ -f "$f" ] || continue
  echo "-- $(basename "$f")"
  grep -E '^SUMMARY:|runtime error:' "$f" || head -20 "$f"
done
[ "$count" -eq 0 ] || status=1
exit $status
