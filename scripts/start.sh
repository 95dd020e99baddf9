#!/usr/bin/env bash
# Builds the typewriter and starts it. Without a printer (LPT1 unset and no /dev/usb/lp0 or
# /dev/lp0), the lines go to a paper file through the virtual printer clacker-paper.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DCLACKER_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" >/dev/null

if [ -n "${LPT1:-}" ] || [ -e /dev/usb/lp0 ] || [ -e /dev/lp0 ]; then
  exec build/clacker
fi

paper="${CLACKER_PAPER:-$PWD/paper.txt}"
echo "No printer found: printing to $paper"
build/clacker-paper "$paper" -- build/clacker || true
echo "Printed lines are in $paper"
