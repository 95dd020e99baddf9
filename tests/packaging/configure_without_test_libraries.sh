#!/usr/bin/env bash
# A machine with only the run-time packages: neither GoogleTest nor libvterm can be found. The
# plain configure must succeed without the tests and say so, and asking for the tests must fail.
#   configure_without_test_libraries.sh CMAKE SOURCE_DIR
set -euo pipefail
cmake="$1" source="$2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# pkg-config sees only the run-time libraries' files; GoogleTest is hidden from find_package.
mkdir "$scratch/pkgconfig"
# The run-time libraries with every module they require in turn.
link_module() {
  local module="$1" file required
  [ -e "$scratch/pkgconfig/$module.pc" ] && return
  file="$(pkg-config --variable=pcfiledir "$module")/$module.pc"
  ln -s "$file" "$scratch/pkgconfig/"
  for required in $(pkg-config --print-requires --print-requires-private "$module" |
    awk '{print $1}'); do
    link_module "$required"
  done
}
for module in tinfo alsa cairo cairo-pdf cairo-ft fontconfig libqpdf; do
  link_module "$module"
done
hidden=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON)
export PKG_CONFIG_LIBDIR="$scratch/pkgconfig" PKG_CONFIG_PATH=

if ! "$cmake" -S "$source" -B "$scratch/plain" "${hidden[@]}" >"$scratch/plain.log" 2>&1; then
  cat "$scratch/plain.log"
  echo "FAIL: the plain configure failed without the test libraries"
  exit 1
fi
grep -q "Tests not built" "$scratch/plain.log" || {
  cat "$scratch/plain.log"
  echo "FAIL: the configure did not say that the tests are left out"
  exit 1
}
targets="$("$cmake" --build "$scratch/plain" --target help)"
grep -qw clacker <<<"$targets" || {
  echo "FAIL: no clacker target"
  exit 1
}
if grep -q 'e2e_\|_tests' <<<"$targets"; then
  echo "FAIL: test targets configured without their libraries"
  exit 1
fi

if "$cmake" -S "$source" -B "$scratch/tests" "${hidden[@]}" -DCLACKER_TESTS=ON \
  >"$scratch/tests.log" 2>&1; then
  echo "FAIL: -DCLACKER_TESTS=ON configured without GoogleTest and libvterm"
  exit 1
fi
echo "configures without the test libraries, and refuses the tests without them"
