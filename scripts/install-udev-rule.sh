#!/usr/bin/env bash
# Installs the udev rule that lets the user at the seat open the capture devices: libusb needs
# write access to a device's node, which udev otherwise gives only to root. Asks for sudo when
# not run as root; nothing else on the machine changes.
#   scripts/install-udev-rule.sh            install the rule and apply it to attached devices
#   scripts/install-udev-rule.sh --remove   remove it again
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
name=70-capture-device-tools.rules
target=/etc/udev/rules.d/$name
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

case "${1:-}" in
  "")
    $sudo install -D -m 0644 "$top/platform/udev/$name" "$target"
    echo "Installed $target" ;;
  --remove)
    $sudo rm -f "$target"
    echo "Removed $target" ;;
  *)
    echo "usage: $0 [--remove]" >&2
    exit 2 ;;
esac

if command -v udevadm >/dev/null 2>&1 && [ -d /run/udev ]; then
  $sudo udevadm control --reload-rules
  $sudo udevadm trigger --subsystem-match=usb --action=change
  echo "udev reloaded; a capture device already attached follows the rule now"
else
  echo "udev is not running here; the rule applies from the next start of udev"
fi
