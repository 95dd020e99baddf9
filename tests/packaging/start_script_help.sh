#!/usr/bin/env bash
# scripts/start.sh --help says what the script does and which variables it takes, in 80 columns,
# and starts nothing; an argument it does not know is refused.
#   start_script_help.sh SOURCE_DIR
set -euo pipefail
start="$1/scripts/start.sh"
# shellcheck source=tests/packaging/checks.sh
. "${BASH_SOURCE[0]%/*}/checks.sh"

help="$("$start" --help)" || fail "--help exits with status $?"
for variable in LPT1 CLACKER_PAPER CLACKER_PRINT CLACKER_AUDIO; do
  grep -q "^  $variable " <<<"$help" || fail "--help does not name $variable"
done
grep -q "^Usage: scripts/start.sh" <<<"$help" || fail "--help has no usage line"
long="$(awk 'length($0) > 80' <<<"$help")"
[ -z "$long" ] || fail "--help lines wider than 80 columns: $long"
grep -q "Building" <<<"$help" && fail "--help built something"

status=0
said="$("$start" --bogus 2>&1)" || status=$?
[ "$status" = 2 ] || fail "an unknown argument gives status $status, not 2"
grep -q "unrecognized argument '--bogus'" <<<"$said" || fail "an unknown argument is not named: $said"

finish
