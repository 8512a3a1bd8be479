#!/usr/bin/env bash
# Builds the reader's libFuzzer targets with clang (address and undefined-
# behaviour sanitizers) into OUTDIR/reader and runs each for a bounded time,
# about 60 s altogether (READER_FUZZ_SECONDS). Exits non-zero when a target
# cannot be built or finds a crash; the crashing input is left in OUTDIR/reader.
set -euo pipefail

out=${1:?usage: run-fuzz.sh OUTDIR}
mkdir -p "$out"
out=$(cd "$out" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
total=${READER_FUZZ_SECONDS:-60}
cxx=${FUZZ_CXX:-$(command -v clang++-14 || command -v clang++)}
dir="$out/reader"
mkdir -p "$dir/obj"

targets=(fuzz_replies fuzz_simulator fuzz_text)
# The whole protocol library, so that a file added there is never missed.
sources=(
  $(cd "$root" && echo protocol/*.cpp)
  readerctl/ReaderEngine.cpp readerctl/Arguments.cpp readerctl/RovexTag.cpp
  readerctl/CodePageIconv.cpp readerctl/PosixSerialPort.cpp
  tools/reader-sim/Card.cpp tools/reader-sim/ReaderModel.cpp
)
flags=(-std=c++17 -O1 -g -fno-omit-frame-pointer -fno-sanitize-recover=undefined
       -I"$root" -I"$here")

objects=()
for src in "${sources[@]}"; do
  obj="$dir/obj/$(basename "${src%.cpp}").o"
  "$cxx" "${flags[@]}" -fsanitize=fuzzer-no-link,address,undefined -c "$root/$src" -o "$obj"
  objects+=("$obj")
done
for t in "${targets[@]}"; do
  "$cxx" "${flags[@]}" -fsanitize=fuzzer,address,undefined "$here/$t.cpp" "${objects[@]}" -o "$dir/$t"
done

# A few well-formed starts, so the fuzzer reaches past the reply tests early.
seed() { mkdir -p "$dir/corpus/$1"; printf "$3" > "$dir/corpus/$1/$2"; }
seed fuzz_replies test-com '\x01\x00\x01\x07\xaa\xff\x01\x02\x00\x01\x57'
seed fuzz_replies read-default '\x01\x05\x01\x1b\xaa\xff\x01\x16\x04\x00\x0a\x1b\x2c\x3d\xd6\xd0\xce\xc4\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x46'
seed fuzz_replies read-default-short '\x01\x15\x01\x0c\xaa\xff\x01\x07\x04\x00\x01\x02\x03\x04\x01\x00'
seed fuzz_replies show '\x01\x02\x05A\xe4\xb8\xadB\x01\x06\xaa\xff\x01\x01\x55\x00'
seed fuzz_simulator read-keyed '\xaa\xff\x01\x0a\xa8\x07\xff\xff\xff\xff\xff\xff\x00\x00\x5e'
seed fuzz_simulator test-link '\xaa\xff\x01\x01\xa1\xf4\xaa\xff\x01\x01\xac\xf9'
seed fuzz_text han 'A\xe4\xb8\xad\xe6\x96\x87B'

[ "${FUZZ_BUILD_ONLY:-0}" = 1 ] && exit 0 # scripts/fuzz-long.sh runs the targets itself

per=$(( total / ${#targets[@]} ))
status=0
for t in "${targets[@]}"; do
  mkdir -p "$dir/corpus/$t" "$dir/artifacts"
  kept=() # the corpus scripts/fuzz-long.sh keeps in the tree
  [ -d "$here/corpus/$t" ] && kept=("$here/corpus/$t")
  echo "-- $t: ${per}s"
  if ! (cd "$dir" && "./$t" -max_total_time="$per" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
          -artifact_prefix="$dir/artifacts/$t-" "$dir/corpus/$t" \
          "${kept[@]}" > "$dir/$t.log" 2>&1); then
    echo "$t FAILED; see $dir/$t.log and $dir/artifacts/"
    tail -40 "$dir/$t.log"
    status=1
  else
    grep -E 'stat::number_of_executed_units|cov:' "$dir/$t.log" | tail -2
  fi
done
exit $status
