#!/usr/bin/env bash
# Builds the Config.ini libFuzzer target with clang (address and undefined-
# behaviour sanitizers, against the system's Qt Core) into OUTDIR/foundation
# and runs it for a bounded time (FOUNDATION_FUZZ_SECONDS, default 20),
# starting from the corpus kept beside this script. Exits non-zero when the
# target cannot be built or finds a crash; the crashing input is left in
# OUTDIR/foundation/artifacts.
set -euo pipefail

out=${1:?usage: run-fuzz.sh OUTDIR}
mkdir -p "$out"
out=$(cd "$out" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
seconds=${FOUNDATION_FUZZ_SECONDS:-20}
cxx=${FUZZ_CXX:-$(command -v clang++-14 || command -v clang++)}
dir="$out/foundation"
mkdir -p "$dir/obj" "$dir/corpus/fuzz_config" "$dir/artifacts"

read -r -a qt <<<"$(pkg-config --cflags Qt6Core)"
flags=(-std=c++17 -O1 -g -fPIC -fno-omit-frame-pointer -fno-sanitize-recover=undefined
       -I"$root" "${qt[@]}")
"$cxx" "${flags[@]}" -fsanitize=fuzzer-no-link,address,undefined -c "$root/foundation/RWini.cpp" \
  -o "$dir/obj/RWini.o"
"$cxx" "${flags[@]}" -fsanitize=fuzzer,address,undefined "$here/fuzz_config.cpp" "$dir/obj/RWini.o" \
  $(pkg-config --libs Qt6Core) -o "$dir/fuzz_config"

[ "${FUZZ_BUILD_ONLY:-0}" = 1 ] && exit 0 # scripts/fuzz-long.sh runs the targets itself

# Each input is written as a file and saved back (with an fsync): memory,
# not disk, keeps that fast.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm
echo "-- fuzz_config: ${seconds}s"
if ! (cd "$dir" && ./fuzz_config -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$dir/artifacts/fuzz_config-" \
        "$dir/corpus/fuzz_config" "$here/corpus/fuzz_config" > "$dir/fuzz_config.log" 2>&1); then
  echo "fuzz_config FAILED; see $dir/fuzz_config.log and $dir/artifacts/"
  tail -40 "$dir/fuzz_config.log"
  exit 1
fi
grep -E 'stat::number_of_executed_units|cov:' "$dir/fuzz_config.log" | tail -2
