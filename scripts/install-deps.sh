#!/usr/bin/env bash
# Installs the Debian packages that are missing. Usage: install-deps.sh run|test
set -euo pipefail

packages=(build-essential cmake pkg-config libncurses-dev libasound2-dev libcairo2-dev libfontconfig-dev
  fonts-dejavu-core libqpdf-dev libpaper-dev
  libcups2-dev)
if [ "${1:-run}" = test ]; then
  packages+=(googletest libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev clang clang-format lintian shellcheck
    poppler-utils qpdf tmux
    xvfb xterm xdotool xclip rxvt-unicode kitty mlterm zutty stterm
    cups-daemon cups-client printer-driver-cups-pdf cups-filters ghostscript
    cups-ipp-utils avahi-daemon dbus-daemon iproute2
    libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  echo "Please install as root: apt-get install ${missing[*]}" >&2
  exit 1
fi
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
