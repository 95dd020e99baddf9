#!/usr/bin/env bash
# The flags a build compiles with, as its compile_commands.json records them: a Release build at
# Debian's -O2, never -O3, and -Werror only when CLACKER_WERROR asked for it.
#   build_flags.sh BUILD_DIR BUILD_TYPE CLACKER_WERROR
set -euo pipefail
commands="$1/compile_commands.json" type="$2" werror="$3"
# shellcheck source=tests/packaging/checks.sh
. "${BASH_SOURCE[0]%/*}/checks.sh"

lines="$(grep '"command"' "$commands")"
if [ "$type" = Release ]; then
  grep -q -- ' -O3 ' <<<"$lines" && fail "a Release build compiles at -O3"
  [ "$(grep -c -- ' -O2 ' <<<"$lines")" = "$(wc -l <<<"$lines")" ] ||
    fail "not every Release compile is at -O2"
fi
case "$werror" in
  ON | on | TRUE | true | 1 | YES | yes)
    [ "$(grep -c -- ' -Werror ' <<<"$lines")" = "$(wc -l <<<"$lines")" ] ||
      fail "CLACKER_WERROR=$werror, but not every compile has -Werror"
    ;;
  *) grep -q -- ' -Werror ' <<<"$lines" && fail "-Werror without CLACKER_WERROR" ;;
esac

finish
