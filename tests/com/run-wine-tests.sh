#!/usr/bin/env bash
# Tests Rovex.dll under Wine, in a fresh 64-bit and a fresh 32-bit prefix:
# regsvr32 and the registry keys read back; the C++ client (vtable, IDispatch,
# drawing, control interfaces, resources) and a VBScript run by cscript, both
# talking to the reader simulator on COM5; the wire frames of the edge cases;
# regsvr32 /u. Prefixes live in a temporary folder removed at the end, and no
# wineserver or simulator is left running.
# Usage: run-wine-tests.sh WINBUILD READER_SIM [ARCH...]
#   WINBUILD    the output folder of scripts/build-windows.sh
#   READER_SIM  the reader-sim program
#   ARCH        x86_64 and/or i686 (default both)
# The last line says "wine tests: N passed, M failed"; the exit status is 1
# when a check failed.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
winbuild=$(cd "$1" && pwd)
sim=$2
shift 2
archs=("$@")
[ ${#archs[@]} -gt 0 ] || archs=(x86_64 i686)

work=$(mktemp -d /tmp/rovex-wine.XXXXXX)
passed=0
failed=0
simpid=
port=5
dir='C:\Program Files\Rovex'

stop_prefix() {
  WINEPREFIX=$1 wineserver -k 2>/dev/null
  WINEPREFIX=$1 wineserver -w 2>/dev/null
}
stop_sim() {
  if [ -n "$simpid" ]; then
    kill "$simpid" 2>/dev/null
    wait "$simpid" 2>/dev/null
    simpid=
  fi
}
cleanup() {
  # The wineserver first: it holds the simulator's pty.
  for p in "$work"/prefix-*; do
    [ -d "$p" ] && stop_prefix "$p"
  done
  stop_sim
  rm -rf "$work"
}
trap cleanup EXIT

pass() { passed=$((passed + 1)); echo "ok   $1"; }
fail() { failed=$((failed + 1)); echo "FAIL $1"; }
expect() { if "${@:2}"; then pass "$1"; else fail "$1"; fi; }

# Runs a Windows program that prints ok/FAIL lines, then "finished", and exits
# with its failure count; a crash, a hang or a script error (cscript ends
# quietly on one) counts as one more failure.
run_checks() {
  local name=$1
  shift
  local out rc
  out=$(timeout 300 "$loader" "$@" 2>"$work/stderr.txt")
  rc=$?
  tr -d '\r' <<<"$out" | grep -vx finished
  local ok bad
  ok=$(tr -d '\r' <<<"$out" | grep -c '^ok ')
  bad=$(tr -d '\r' <<<"$out" | grep -c '^FAIL ')
  passed=$((passed + ok))
  failed=$((failed + bad))
  if [ "$rc" -ne "$bad" ] || [ "$ok" -eq 0 ] || ! tr -d '\r' <<<"$out" | grep -qx finished; then
    fail "$name ended with status $rc"
    sed 's/^/    /' "$work/stderr.txt" | tail -n 20
  fi
}

# The request frame a command put on the wire, as the simulator logged it.
frame_seen() { grep -Eq "^rx $1" "$simlog"; }
not_seen() { ! frame_seen "$1"; }

for arch in "${archs[@]}"; do
  case $arch in
    # The 64-bit loader, so that built-in programs (cscript) run as 64-bit
    # ones and see the 64-bit registry.
    x86_64) winearch=win64 loader=$(command -v wine64 || echo /usr/lib/wine/wine64) ;;
    i686) winearch=win32 loader=wine ;;
    *) echo "unknown architecture $arch" >&2; exit 2 ;;
  esac
  echo "== Rovex.dll $arch (Wine $winearch prefix)"
  prefix=$work/prefix-$arch
  export WINEPREFIX=$prefix WINEARCH=$winearch WINEDEBUG=-all DISPLAY=
  # No Mono or Gecko installers; GBK (936) as the system code page.
  export WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=zh_CN.UTF-8 LANG=zh_CN.UTF-8
  if ! timeout 300 "$loader" wineboot -i >"$work/wineboot-$arch.log" 2>&1; then
    fail "$arch: Wine prefix created"
    tail -n 20 "$work/wineboot-$arch.log"
    continue
  fi
  install=$prefix/drive_c/Program\ Files/Rovex
  mkdir -p "$install"
  cp "$winbuild/$arch/Rovex.dll" "$winbuild/$arch/tests/RovexClient.exe" "$install/"
  iconv -f UTF-8 -t GBK "$here/rovex.vbs" >"$install/rovex.vbs"

  simlog=$work/sim-$arch.log
  rm -f "$prefix/dosdevices/com$port"
  "$sim" --link "$prefix/dosdevices/com$port" --card 01020304 --no-pace </dev/null >"$simlog" 2>&1 &
  simpid=$!
  for _ in $(seq 50); do
    [ -L "$prefix/dosdevices/com$port" ] && break
    sleep 0.1
  done

  expect "$arch: regsvr32 registers Rovex.dll" timeout 120 "$loader" regsvr32 /s "$dir\\Rovex.dll"
  run_checks "$arch: registry" "$dir\\RovexClient.exe" registered "$dir\\Rovex.dll"
  run_checks "$arch: C++ client" "$dir\\RovexClient.exe" com "$port" "$dir\\Rovex.dll" \
    "$dir\\drawing.bmp"
  if [ -n "${GATEBOOK_SCREENSHOTS:-}" ] && [ -f "$install/drawing.bmp" ]; then
    mkdir -p "$GATEBOOK_SCREENSHOTS"
    cp "$install/drawing.bmp" "$GATEBOOK_SCREENSHOTS/rovex-drawing-$arch.bmp"
  fi
  run_checks "$arch: VBScript" cscript //nologo "$dir\\rovex.vbs" "$port"

  expect "$arch: an empty key goes out as six 0xFF bytes" \
    frame_seen "AA FF 01 0A A8 04 FF FF FF FF FF FF 00 00"
  expect "$arch: Show \"A读\" goes out as A, a space and the GBK pair" \
    frame_seen "AA FF 01 06 A5 00 41 20 B6 C1 "
  expect "$arch: \"0102\" goes out as 01 02 and fourteen zero bytes" \
    frame_seen "AA FF 01 16 A9 01 02 03 04 01 02( 00){14} 00 "
  expect "$arch: ten Han characters go out as the first eight" \
    frame_seen "AA FF 01 16 A9 01 02 03 04 D1 A7 C9 FA D5 C5 C8 FD C0 EE CB C4 CD F5 CE E5 00 "

  expect "$arch: a key with a G sends no key download" not_seen "AA FF 01 [0-9A-F]{2} A0 "

  expect "$arch: regsvr32 /u unregisters Rovex.dll" timeout 120 "$loader" regsvr32 /s /u "$dir\\Rovex.dll"
  run_checks "$arch: after unregistration" "$dir\\RovexClient.exe" unregistered

  stop_prefix "$prefix"
  stop_sim
done

echo "wine tests: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
