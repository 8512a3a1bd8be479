#!/usr/bin/env bash
# Builds the spreadsheet readers' libFuzzer target with clang (address and
# undefined-behaviour sanitizers) into OUTDIR/import and runs it for a
# bounded time (IMPORT_FUZZ_SECONDS, 60 s by default), starting from the
# fixtures saved by real spreadsheet programs. Exits non-zero when the
# target cannot be built or finds a crash; the input is left in
# OUTDIR/import/artifacts.
set -euo pipefail

out=${1:?usage: run-fuzz.sh OUTDIR}
mkdir -p "$out"
out=$(cd "$out" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
seconds=${IMPORT_FUZZ_SECONDS:-60}
cxx=${FUZZ_CXX:-$(command -v clang++-14 || command -v clang++)}
dir="$out/import"
mkdir -p "$dir/corpus" "$dir/artifacts"

orcus=$(dirname "$(find /usr/include -maxdepth 2 -path '*orcus*' -name orcus -type d | head -n1)")
flags=(-std=c++17 -O1 -g -fno-omit-frame-pointer -fno-sanitize-recover=undefined
       -I"$root" -I"$orcus")
"$cxx" "${flags[@]}" -fsanitize=fuzzer,address,undefined \
  "$here/fuzz_workbook.cpp" "$root/records/import/SheetReader.cpp" \
  -lorcus-0.17 -lorcus-parser-0.17 -lfreexl -lz -o "$dir/fuzz_workbook"

cp "$root"/tests/import/fixtures/*.{xls,xlsx,ods,csv} "$dir/corpus/"

[ "${FUZZ_BUILD_ONLY:-0}" = 1 ] && exit 0 # scripts/fuzz-long.sh runs the target itself

echo "-- fuzz_workbook: ${seconds}s"
# Temporary copies of .xls inputs (freexl reads files) go to a private folder.
export TMPDIR="$dir/tmp"
mkdir -p "$TMPDIR"
if ! (cd "$dir" && ./fuzz_workbook -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=65536 -print_final_stats=1 -artifact_prefix="$dir/artifacts/fuzz_workbook-" \
        "$dir/corpus" > "$dir/fuzz_workbook.log" 2>&1); then
  echo "fuzz_workbook FAILED; see $dir/fuzz_workbook.log and $dir/artifacts/"
  tail -40 "$dir/fuzz_workbook.log"
  exit 1
fi
grep -E 'stat::number_of_executed_units|cov:' "$dir/fuzz_workbook.log" | tail -2
