#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need.
# Idempotent: only missing packages are installed. Non-interactive; uses sudo
# when not root; waits for a busy package lock instead of failing.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql
  qt6-serialport-dev qt6-charts-dev libqt6opengl6-dev libxkbcommon-dev qt6-svg-dev qt6-image-formats-plugins
  libsqlite3-dev libpq-dev postgresql
  libxlsxwriter-dev libminizip-dev liborcus-dev libboost-dev libfreexl-dev
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev clang-format ccache
  fonts-wqy-microhei qt6-translations-l10n xvfb xauth dbus dbus-x11 at-spi2-core python3-pyatspi
  openbox
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
APT_OPTS=(-y -q -o DPkg::Lock::Timeout=600 -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold)

echo "Installing missing packages: ${missing[*]}"
if ! $SUDO apt-get install "${APT_OPTS[@]}" --no-install-recommends "${missing[@]}"; then
  # The package lists may be stale or absent on a fresh machine.
  $SUDO apt-get update -q -o DPkg::Lock::Timeout=600
  $SUDO apt-get install "${APT_OPTS[@]}" --no-install-recommends "${missing[@]}"
fi
