#!/usr/bin/env bash
# Builds and runs every test. With --sanitize: under AddressSanitizer and UndefinedBehaviorSanitizer,
# in build-sanitize/. Every option the tests depend on is set here, whatever the build directory
# holds from before (scripts/start.sh shares build/), and a run in which no test runs fails.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

case "${1:-}" in
  "")
    build=build
    options=(-DCMAKE_BUILD_TYPE=Release -DCLACKER_SANITIZE=OFF)
    ;;
  --sanitize)
    build="build-sanitize"
    options=(-DCMAKE_BUILD_TYPE=Debug -DCLACKER_SANITIZE=ON)
    ;;
  *)
    echo "usage: scripts/test.sh [--sanitize]" >&2
    exit 2
    ;;
esac
# CLACKER_WERROR=ON (as CI sets it): warnings fail the build.
options+=(-DCLACKER_TESTS=ON -DCLACKER_FUZZ=OFF "-DCLACKER_WERROR=${CLACKER_WERROR:-OFF}")

scripts/install-deps.sh test
jobs=$(nproc)
cmake -S . -B "$build" "${options[@]}" >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs"
