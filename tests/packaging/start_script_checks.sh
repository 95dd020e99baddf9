#!/usr/bin/env bash
# scripts/start.sh says what the typewriter would refuse before it builds or waits for Enter: a
# window smaller than 80x25 and a CLACKER_PRINT that names no destination (with a CUPS scheduler
# of no destinations, or none reachable, every name is one).
#   start_script_checks.sh SOURCE_DIR
set -euo pipefail
start="$1/scripts/start.sh"
# shellcheck source=tests/packaging/checks.sh
. "${BASH_SOURCE[0]%/*}/checks.sh"

# The window: a pseudo-terminal of 80x24 from script(1), as a terminal window one row short.
status=0
said="$(script -qec "stty rows 24 cols 80; $start" /dev/null </dev/null 2>&1)" || status=$?
[ "$status" = 1 ] || fail "an 80x24 window gives status $status, not 1: $said"
grep -q "this window is 80x24; the typewriter needs 80x25" <<<"$said" || fail "no size said: $said"
grep -q "Building" <<<"$said" && fail "an 80x24 window was built for: $said"

if command -v lpstat >/dev/null; then
  status=0
  said="$(CUPS_SERVER=/nonexistent/cups.sock CLACKER_PRINT=Ofice "$start" </dev/null 2>&1)" ||
    status=$?
  [ "$status" = 1 ] || fail "an unknown CLACKER_PRINT gives status $status, not 1: $said"
  grep -q "CLACKER_PRINT=Ofice is not a destination" <<<"$said" || fail "not named: $said"
  grep -q "Building" <<<"$said" && fail "an unknown CLACKER_PRINT was built for: $said"
fi

finish
