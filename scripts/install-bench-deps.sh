#!/usr/bin/env bash
# Installs the Debian packages the benchmarks compare against (libyuv, FFmpeg's swscale).
# Not needed to build or test the project. Idempotent: apt-get runs only when something is missing.
set -euo pipefail

packages=(libyuv-dev libswscale-dev pkg-config)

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
