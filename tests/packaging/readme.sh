#!/usr/bin/env bash
# The README's set-up as a newcomer reads it: exactly the two commands, the 80x25 window named,
# and every package that scripts/install-deps.sh installs (debian/control's Build-Depends among
# them) named.
#   readme.sh SOURCE_DIR
set -euo pipefail
source="$1"
readme="$source/README.md"
# shellcheck source=tests/packaging/checks.sh
. "${BASH_SOURCE[0]%/*}/checks.sh"

setup="$(sed -n '/^## Set-up/,/^## /p' "$readme")"
commands="$(grep '^    ' <<<"$setup" | sed 's/^ *//' | paste -sd' ')"
[ "$commands" = "scripts/start.sh scripts/test.sh" ] || fail "the set-up commands are: $commands"
grep -q '80 columns by 25 rows' <<<"$setup" || fail "the set-up does not name the 80x25 window"

for package in $("$source/scripts/install-deps.sh" --list test); do
  grep -qw -- "$package" "$readme" || fail "the README does not name $package"
done

finish
