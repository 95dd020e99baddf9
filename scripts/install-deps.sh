#!/usr/bin/env bash
# Installs the Debian packages that are missing. Usage: install-deps.sh [--list] run|package|test
#   run:     what building and running needs: the compiler (build-essential), the build
#            dependencies of debian/control (its Build-Depends is their one list) but debhelper,
#            and what the programs use at run time beyond their libraries
#   package: the same, debhelper, and lintian (scripts/package.sh)
#   test:    the same, and what the tests, the fuzzers and CI use besides
#   --list:  names them, one a line, and installs nothing
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
list=no
if [ "${1:-}" = --list ]; then
  list=yes
  shift
fi

# Build-Depends, one package per entry: the first of alternatives, without versions,
# architectures or build profiles; debhelper-compat is debhelper's.
build_depends() {
  sed -n '/^Build-Depends:/,/^[^ ]/p' "$root/debian/control" | sed '1s/^Build-Depends://;/^[^ ]/d' |
    tr ',' '\n' | sed 's/|.*//;s/[[(<].*//;s/^[[:space:]]*//;s/[[:space:]]*$//' | grep . |
    sed 's/^debhelper-compat$/debhelper/'
}

mode="${1:-run}"
if [ "$mode" != run ]; then
  mapfile -t packages < <(build_depends)
else
  # debhelper builds the Debian package, which start.sh does not.
  mapfile -t packages < <(build_depends | grep -vx debhelper)
fi
# At run time, beyond the libraries linked: the virtual printer's font.
packages=(build-essential "${packages[@]}" fonts-dejavu-core)
test_packages=(googletest libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev clang clang-format
  shellcheck poppler-utils qpdf tmux xvfb xterm xdotool xclip rxvt-unicode kitty mlterm zutty
  stterm strace cups-daemon cups-client
  printer-driver-cups-pdf cups-filters ghostscript cups-ipp-utils avahi-daemon dbus-daemon iproute2
  libclang-rt-14-dev devscripts desktop-file-utils systemd man-db)
[ "$mode" = run ] || packages+=(lintian)
[ "$mode" != test ] || packages+=("${test_packages[@]}")
if [ "$list" = yes ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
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
