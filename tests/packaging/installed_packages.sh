#!/usr/bin/env bash
# The Debian packages as a machine meets them: both install, run from PATH, ship a valid unit,
# launcher and manual pages, are hardened on every line hardening-check reads, enable nothing,
# and purge leaving nothing behind. Installs on this machine: run as root, as CI does.
#   installed_packages.sh DIR    (DIR: where scripts/package.sh built them)
set -euo pipefail
dir="$1"
scratch="$(mktemp -d)"
remove() {
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq clacker clacker-paper >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap remove EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  "$dir"/clacker_*.deb "$dir"/clacker-paper_*.deb >/dev/null
installed="$(dpkg -L clacker clacker-paper | sort -u)"

# The typewriter needs only what it links: none of the virtual printer's libraries.
needed="$(readelf -d /usr/bin/clacker | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' | sort | paste -sd' ')"
[ "$needed" = "libc.so.6 libgcc_s.so.1 libstdc++.so.6 libtinfo.so.6" ] ||
  fail "clacker links $needed"
depends="$(dpkg-query -W -f='${Depends}' clacker)"
if grep -Eq 'cairo|cups|qpdf|fontconfig' <<<"$depends"; then fail "clacker depends on $depends"; fi
grep -q 'clacker-paper' <<<"$(dpkg-query -W -f='${Suggests} ${Recommends}' clacker)" ||
  fail "clacker neither suggests nor recommends clacker-paper"

for program in clacker clacker-paper; do
  [ "$(command -v "$program")" = "/usr/bin/$program" ] || fail "$program is not on PATH"
  "$program" --version | grep -q "^$program " || fail "$program --version"
  for line in "Position Independent Executable" "Stack protected" "Fortify Source functions" \
    "Read-only relocations" "Immediate binding" "Control flow integrity"; do
    hardening-check "/usr/bin/$program" | grep -q "^ $line: yes" ||
      fail "$program: hardening-check: $(hardening-check "/usr/bin/$program" | grep "$line")"
  done
  # hardening-check finds stack clash protection only in a variable-sized stack allocation,
  # which neither program makes: the probes of their large fixed frames are looked for here.
  objdump -d -M intel --no-show-raw-insn "/usr/bin/$program" |
    grep -A1 -E 'sub +rsp,0x1000$' | grep -qE 'or +QWORD PTR \[rsp(\+0x[0-9a-f]+)?\],0x0' ||
    fail "$program: no stack clash probes"
  for locale in C C.UTF-8; do
    warnings="$(LC_ALL=$locale man --warnings -l "/usr/share/man/man1/$program.1.gz" 2>&1 >/dev/null)"
    [ -z "$warnings" ] || fail "man --warnings $program.1 in $locale: $warnings"
  done
done

# Through the virtual printer, from PATH, to the opening screen's wait for a key.
TERM=xterm clacker-paper "$scratch/paper.txt" -- clacker </dev/null >"$scratch/run.log" 2>&1 ||
  fail "the typewriter under clacker-paper: $(cat "$scratch/run.log")"
grep -q 'Press the  Return  key when ready' "$scratch/run.log" || fail "no opening screen"

verified="$(systemd-analyze verify clacker@tty2.service 2>&1)" || fail "$verified"
[ -z "$verified" ] || fail "systemd-analyze verify: $verified"
enabled="$(find /etc/systemd/system -name 'clacker@*')"
[ -z "$enabled" ] || fail "the package enabled $enabled"
desktop-file-validate /usr/share/applications/clacker.desktop || fail "desktop-file-validate"

DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq clacker clacker-paper >/dev/null
for path in $installed; do
  [ -d "$path" ] || [ ! -e "$path" ] || fail "left after the purge: $path"
done
[ ! -e /etc/default/clacker ] || fail "/etc/default/clacker left after the purge"
echo "both packages install, run from PATH and purge clean"
