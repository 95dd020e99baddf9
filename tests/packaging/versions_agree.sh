#!/usr/bin/env bash
# The version is said in four places: the program, the manual pages, the package changelog and
# the project (which names the package). They must agree.
#   versions_agree.sh CLACKER_BINARY PROJECT_VERSION SOURCE_DIR
set -euo pipefail
clacker="$1" version="$2" source="$3"
short="${version%.*}"  # 1.1.0 -> 1.1
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

said="$("$clacker" --version)"
[ "$said" = "clacker $short" ] || fail "clacker --version says '$said', expected 'clacker $short'"

for page in "$source"/doc/*.1; do
  header="$(grep -m1 '^\.TH ' "$page")"
  [[ "$header" == *" $short\""* ]] || fail "$(basename "$page"): '$header' does not name $short"
done

top="$(head -n1 "$source/packaging/changelog")"
[[ "$top" == "clacker ($version) "* ]] || fail "changelog starts with '$top', not version $version"

exit "$failed"
