#!/usr/bin/env bash
# Installs the Debian packages the benchmarks compare against (libyuv, FFmpeg's swscale).
# Not needed to build or test the project. Idempotent: apt-get runs only when something is missing.
set -euo pipefail
. "$(dirname "$0")/install-packages.sh"

install_packages libyuv-dev libswscale-dev pkg-config
