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

# HIDAPI before 0.14 reads a device's strings through the previous device's closed handle when
# hid_enumerate cannot open a device (one that just left the bus, or one the user may not open),
# which crashes the programs under quick plugging. Debian 12 has 0.13.1; take the build of
# Debian 13, whose needs (libc 2.34, libusb 1.0.23, libudev) Debian 12 meets, from the archive
# (or mirror) that the machine's own Debian source names.
hidapi_fixed=0.14.0
hidapi_installed=$(dpkg-query -W -f='${Version}' libhidapi-dev 2>/dev/null || true)
if ! dpkg --compare-versions "${hidapi_installed:-0}" ge "$hidapi_fixed"; then
  install_release_packages trixie libhidapi-libusb0 libhidapi-hidraw0 libhidapi-dev
fi
