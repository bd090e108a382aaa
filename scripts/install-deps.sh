#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent: apt-get runs only when
# something is missing, and `apt-get update` only then too.
set -euo pipefail
. "$(dirname "$0")/install-packages.sh"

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

install_packages "${packages[@]}"
