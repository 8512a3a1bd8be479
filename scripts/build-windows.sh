#!/usr/bin/env bash
# Builds Rovex.dll, the reader control for Windows, for both architectures:
#   build-windows/x86_64/Rovex.dll   (64-bit hosts)
#   build-windows/i686/Rovex.dll     (32-bit hosts)
# together with the COM test client of each. Installs the mingw-w64 cross
# tools and Wine (to test the DLLs) when they are missing.
# Usage: build-windows.sh [OUTDIR]   (default: build-windows in the checkout)
# Configures the presets windows-x86_64 and windows-i686 (CMakePresets.json).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-windows}
mkdir -p "$out"
out=$(cd "$out" && pwd)

need=()
for tool in x86_64-w64-mingw32-g++-posix i686-w64-mingw32-g++-posix x86_64-w64-mingw32-widl wine cmake; do
  command -v "$tool" >/dev/null || need+=("$tool")
done
[ -f /usr/include/wine/wine/windows/oaidl.idl ] || need+=(libwine-dev)
[ -x /usr/lib/wine/wine ] || need+=(wine32)
locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$' || need+=(zh_CN.UTF-8)
if [ ${#need[@]} -gt 0 ]; then
  echo "build-windows: installing the cross tools and Wine (missing: ${need[*]})"
  export DEBIAN_FRONTEND=noninteractive
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  lock=(-o DPkg::Lock::Timeout=600)
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo[@]}" dpkg --add-architecture i386
  fi
  "${sudo[@]}" apt-get "${lock[@]}" update -q
  "${sudo[@]}" apt-get "${lock[@]}" install -y -q --no-install-recommends \
    cmake g++-mingw-w64-x86-64 g++-mingw-w64-i686 mingw-w64-tools libwine-dev \
    wine wine64 wine32:i386 locales
  # Wine takes the system code page from the locale: GBK (936) for zh_CN.
  # Listed in locale.gen so that a later locale-gen keeps it.
  if ! locale -a | grep -qi '^zh_CN\.utf-\?8$'; then
    "${sudo[@]}" sed -i 's/^# *\(zh_CN\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^zh_CN\.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
    "${sudo[@]}" locale-gen --keep-existing
  fi
fi

# The Windows cross builds of CMakePresets.json, one per architecture.
for arch in x86_64 i686; do
  dir="$out/$arch"
  # A folder configured before the presets, from readerctl/win, starts afresh.
  if [ -f "$dir/CMakeCache.txt" ] && ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$root" "$dir/CMakeCache.txt"; then
    rm -rf "$dir"
  fi
  # Without 32-bit Wine, widl takes the 64-bit stdole2.tlb.
  tlb=()
  [ $arch = x86_64 ] || [ -f /usr/lib/i386-linux-gnu/wine/i386-windows/stdole2.tlb ] ||
    tlb=(-DWINE_TLB_DIR=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows)
  cmake -S "$root" --preset "windows-$arch" -B "$dir" "${tlb[@]}" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
done
echo "build-windows: $out/x86_64/Rovex.dll and $out/i686/Rovex.dll"
