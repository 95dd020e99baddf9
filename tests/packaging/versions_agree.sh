#!/usr/bin/env bash
# The version is said in four places: the programs, the manual pages, the Debian changelog (with
# a Debian revision after it) and the project (which names the package). They must agree.
#   versions_agree.sh CLACKER_BINARY PROJECT_VERSION SOURCE_DIR CLACKER_PAPER_BINARY
set -euo pipefail
clacker="$1" version="$2" source="$3" paper="$4"
# shellcheck source=tests/packaging/checks.sh
. "${BASH_SOURCE[0]%/*}/checks.sh"

for program in "$clacker" "$paper"; do
  name="$(basename "$program")"
  said="$("$program" --version | head -n1)"
  [ "$said" = "$name $version" ] || fail "$name --version says '$said', expected '$name $version'"
  whole="$("$program" -V)"
  grep -q '^Copyright (c) [0-9]' <<<"$whole" || fail "$name -V has no copyright line: $whole"
  grep -q '^License MIT' <<<"$whole" || fail "$name -V has no licence line: $whole"
done

for page in "$source"/doc/*.1; do
  header="$(grep -m1 '^\.TH ' "$page")"
  [[ "$header" == *" $version\""* ]] || fail "$(basename "$page"): '$header' does not name $version"
done

top="$(head -n1 "$source/debian/changelog")"
[[ "$top" == "clacker ($version-"* ]] || fail "changelog starts with '$top', not version $version"

finish
