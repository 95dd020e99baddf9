#!/usr/bin/env bash
# Builds and runs every test. With --sanitize: under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test

build=build
options=(-DCMAKE_BUILD_TYPE=Release)
if [ "${1:-}" = --sanitize ]; then
  build=build-sanitize
  options=(-DCMAKE_BUILD_TYPE=Debug -DCLACKER_SANITIZE=ON)
fi
jobs=$(nproc)
cmake -S . -B "$build" "${options[@]}" >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
