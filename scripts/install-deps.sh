#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent: apt-get runs only when
# something is missing, and `apt-get update` only then too.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libboost-dev libboost-thread-dev libboost-date-time-dev libboost-filesystem-dev libboost-system-dev
  libusb-1.0-0-dev libhidapi-dev libhidapi-libusb0
  qtbase5-dev qtbase5-dev-tools
  libgtest-dev libgmock-dev googletest
  xvfb xauth fonts-dejavu-core
  clang libclang-rt-14-dev llvm
  usbutils edid-decode
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
