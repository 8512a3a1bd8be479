#!/usr/bin/env bash
# The whole test suite built with AddressSanitizer and UndefinedBehavior-
# Sanitizer (gcc) in its own build folder (build-asan/, or
# GATEBOOK_SANITIZE_BUILD), run by the test command without its fuzz runs
# (those are sanitized already). A memory fault, a leak or undefined
# behaviour stops the process, so the test that caused it fails and prints
# the report. Ends with the sanitizers' summary; exits non-zero on any report
# or failed test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${GATEBOOK_SANITIZE_BUILD:-$root/build-asan}
mkdir -p "$build"
log="$build/sanitize.log"

# Read by CMake when it first configures the folder.
san="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
export CFLAGS="$san" CXXFLAGS="$san" LDFLAGS="-fsanitize=address,undefined"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
# Leaks inside the system's libraries (fontconfig, the X and D-Bus clients)
# are theirs, not ours.
export LSAN_OPTIONS="suppressions=$root/scripts/sanitize.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export GATEBOOK_TEST_BUILD="$build" GATEBOOK_TEST_FUZZ=0

status=0
bash "$root/scripts/test.sh" 2>&1 | tee "$log" || status=1

reports=$(grep -cE '^SUMMARY: (AddressSanitizer|UndefinedBehaviorSanitizer|LeakSanitizer)|runtime error:' "$log" || true)
echo "== sanitizer summary: $reports report(s)"
grep -E '^SUMMARY: (AddressSanitizer|UndefinedBehaviorSanitizer|LeakSanitizer)|runtime error:' "$log" | sort | uniq -c || true
tail -n1 "$log"
[ "$reports" -eq 0 ] || status=1
exit $status
