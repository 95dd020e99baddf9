#!/usr/bin/env bash
# The manual pages as man shows them: no warnings in the C locale or in UTF-8, the sections in
# the usual order, every variable of ENVIRONMENT one that the program (or a library it links)
# reads, and clacker-paper's exit statuses for its command as the page gives them.
#   manual_pages.sh SOURCE_DIR CLACKER CLACKER_PAPER
set -euo pipefail
source="$1" clacker="$2" paper="$3"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
# shellcheck source=tests/packaging/checks.sh
. "${BASH_SOURCE[0]%/*}/checks.sh"

# Sections that must come in this order where the page has them.
order=(NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT FILES "EXIT STATUS" EXAMPLES "SEE ALSO")
for program in "$clacker" "$paper"; do
  name="$(basename "$program")"
  page="$source/doc/$name.1"
  for locale in C C.UTF-8; do
    warnings="$(LC_ALL=$locale man --warnings -l "$page" 2>&1 >/dev/null)"
    [ -z "$warnings" ] || fail "$name.1 in $locale: $warnings"
  done
  mapfile -t sections < <(sed -n 's/^\.SH "\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' "$page")
  previous=-1
  for wanted in "${order[@]}"; do
    found=-1
    for index in "${!sections[@]}"; do
      [ "${sections[$index]}" = "$wanted" ] && found=$index
    done
    [ "$found" -ge 0 ] || { fail "$name.1 has no $wanted"; continue; }
    [ "$found" -gt "$previous" ] || fail "$name.1: $wanted out of order (${sections[*]})"
    previous=$found
  done

  # The names at the head of each entry of ENVIRONMENT, each to be found as a C string in the
  # program or in a library it links.
  variables="$(sed -n '/^\.SH ENVIRONMENT/,/^\.SH /{/^\.TP/{n;p}}' "$page" |
    grep -oE '\b[A-Z][A-Z0-9_]{2,}\b' | sort -u)"
  mapfile -t files < <(echo "$program"; ldd "$program" | awk '$3 ~ /^\// {print $3}')
  for variable in $variables; do
    LC_ALL=C grep -qaP "(?<![A-Z0-9_])$variable\x00" "${files[@]}" ||
      fail "$name.1 names $variable, which $name never reads"
  done
done

# clacker-paper's own status for its command: the command's, 126 and 127 as a shell gives them.
touch "$scratch/not-a-program"
printf '#!/bin/sh\nexit 3\n' >"$scratch/exits-3"
chmod +x "$scratch/exits-3"
while read -r expected command; do
  status=0
  "$paper" "$scratch/paper.txt" -- "$command" </dev/null >/dev/null 2>&1 || status=$?
  [ "$status" = "$expected" ] || fail "clacker-paper -- $command: status $status, not $expected"
done <<EOF_CASES
3 $scratch/exits-3
126 $scratch/not-a-program
127 $scratch/no-such-program
EOF_CASES

finish
