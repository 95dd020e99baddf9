#!/usr/bin/env bash
# Builds the fuzz targets with clang in build-fuzz/ and runs each for the given number of seconds
# (25 by default) on its corpus in fuzz/corpus/<target>/. Inputs the run finds go to a temporary
# directory, never into the repository; an input that breaks a target is kept in
# build-fuzz/artifacts/ and the script fails.
#
#   fuzz/run.sh [seconds]
#   build-fuzz/fuzz_screen build-fuzz/artifacts/crash-...   (replays one input)
set -euo pipefail

seconds="${1:-25}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-fuzz"
targets=(key_input terminal_input screen page_model)

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCLACKER_FUZZ=ON -DCLACKER_TESTS=OFF -DCLACKER_BENCHMARKS=OFF \
  "-DCLACKER_WERROR=${CLACKER_WERROR:-OFF}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

found="$(mktemp -d)"
trap 'rm -rf "$found"' EXIT
mkdir -p "$build/artifacts"
failed=0
for target in "${targets[@]}"; do
  mkdir -p "$found/$target"
  echo "== fuzz_$target for ${seconds}s"
  if ! "$build/fuzz_$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target-" "$found/$target" "$root/fuzz/corpus/$target" \
    2>"$build/fuzz_$target.log"; then
    tail -n 40 "$build/fuzz_$target.log"
    echo "fuzz_$target FAILED: the input is in $build/artifacts/"
    failed=1
  else
    grep -E '^stat::(number_of_executed_units|new_units_added)|^Done' "$build/fuzz_$target.log" || true
  fi
done
exit "$failed"
