#!/usr/bin/env bash
# Builds the typewriter and starts it, from any directory. Without a printer (LPT1 unset and no
# /dev/usb/lp0 or /dev/lp0) the lines go through the virtual printer clacker-paper into
# $CLACKER_PAPER, by default paper.txt; a relative path means the directory this was started in.
# With CLACKER_PRINT=DEST they always do, and every page goes to DEST of the printing system
# (clacker-paper --print) once it is full.
set -euo pipefail

usage() {
  cat <<'EOF'
Usage: scripts/start.sh [--help]
Builds Clacker in build/ (installing the Debian packages it lacks first) and
starts the typewriter. Without a printer it prints through the virtual printer
clacker-paper into a paper file, and says where the lines and the pages are.

Environment:
  LPT1           the printer, as clacker(1) reads it; unset or empty: the
                 first of /dev/usb/lp0 and /dev/lp0, else the virtual printer
  CLACKER_PAPER  the virtual printer's paper file (default: paper.txt in the
                 directory started in)
  CLACKER_PRINT  DEST: pages to a CUPS printer through clacker-paper --print;
                 each page, once full, also goes to DEST of the printing system
  CLACKER_AUDIO  where the tones go: auto (the default), none or wav:PATH

Exit status: the typewriter's (see clacker(1)); 1 when the window is smaller
than 80x25, CLACKER_PRINT names no destination or the build fails, each said
before the build.
EOF
}
case "${1:-}" in
  "") ;;
  -h | --help)
    usage
    exit 0
    ;;
  *)
    echo "start.sh: unrecognized argument '$1'" >&2
    echo "Try 'scripts/start.sh --help' for more information." >&2
    exit 2
    ;;
esac

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"

# What the typewriter would refuse is said now, not after a build and a wait for Enter.
if [ -t 0 ] && [ -t 1 ]; then
  read -r rows columns < <(stty size 2>/dev/null || echo "0 0")
  if [ "${rows:-0}" -gt 0 ] && { [ "$rows" -lt 25 ] || [ "$columns" -lt 80 ]; }; then
    echo "start.sh: this window is ${columns}x${rows}; the typewriter needs 80x25 at least:" \
      "make the window larger (an xterm: xterm -geometry 80x25) and start again" >&2
    exit 1
  fi
fi
if [ -n "${CLACKER_PRINT:-}" ] && command -v lpstat >/dev/null; then
  case "$CLACKER_PRINT" in
    ipp://* | ipps://*) ;;
    default)
      timeout 3 lpstat -d 2>/dev/null | grep -q '^system default destination: ' || {
        echo "start.sh: CLACKER_PRINT=default, but the printing system has no default destination" >&2
        exit 1
      }
      ;;
    *)
      destinations="$(timeout 3 lpstat -e 2>/dev/null || true)"
      if ! grep -qxF -- "$CLACKER_PRINT" <<<"$destinations"; then
        if [ -n "$destinations" ]; then
          destinations="the destinations are: $(paste -sd, - <<<"$destinations" | sed 's/,/, /g')"
        else
          destinations="there are no destinations"
        fi
        echo "start.sh: CLACKER_PRINT=$CLACKER_PRINT is not a destination of the printing system;" \
          "$destinations" >&2
        exit 1
      fi
      ;;
  esac
fi

# An empty LPT1 means none here; the typewriter itself refuses an empty name.
[ -n "${LPT1:-}" ] || unset LPT1
printer=yes
print_on=("${CLACKER_PRINT:-}")
[ -n "${print_on[0]}" ] || print_on=()
paper="${CLACKER_PAPER:-paper.txt}"
[[ "$paper" = /* ]] || paper="$PWD/$paper"
# Said before the build, so that it is read before the title screen takes the terminal over.
if [ ${#print_on[@]} -gt 0 ]; then
  printer=no
  echo "Printing to $paper and each page, once full, on ${print_on[0]}"
  print_on=(--print "${print_on[0]}")
elif [ -z "${LPT1:-}" ] && [ ! -e /dev/usb/lp0 ] && [ ! -e /dev/lp0 ]; then
  printer=no
  echo "No printer found: printing to $paper"
  # The printing system's default printer is named, never printed on unasked.
  if command -v lpstat >/dev/null; then
    default=$(timeout 3 lpstat -d 2>/dev/null | sed -n 's/^system default destination: //p')
    if [ -n "$default" ]; then
      echo "To print each page on $default as well: CLACKER_PRINT=$default $0"
    fi
  fi
fi

"$root/scripts/install-deps.sh" run

echo -n "Building Clacker in $build... "
started=$SECONDS
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  "-DCLACKER_WERROR=${CLACKER_WERROR:-OFF}" &&
  cmake --build "$build" -j "$(nproc)" --target clacker clacker-paper; } >"$log" 2>&1; then
  echo "failed:"
  tail -n 30 "$log"
  exit 1
fi
echo "done in $((SECONDS - started)) s"

if [ "$printer" = yes ]; then
  rm -f "$log"
  exec "$build/clacker"
fi

if [ -t 0 ] && [ -t 1 ]; then
  read -r -p "Press Enter to start the typewriter (Ctrl+C to cancel)... " _
fi
status=0
size_before=$(stat -c %s "$paper" 2>/dev/null || echo 0)
"$build/clacker-paper" "${print_on[@]}" "$paper" -- "$build/clacker" || status=$?
# Said only of what this run wrote: a refusal at start prints nothing.
if [ "$(stat -c %s "$paper" 2>/dev/null || echo 0)" -gt "$size_before" ]; then
  echo "Printed lines are in $paper"
  case "${paper##*/}" in
    *.*) pdf="${paper%.*}.pdf" ;;
    *) pdf="$paper.pdf" ;;
  esac
  if [ -e "$pdf" ] && [ "$pdf" -nt "$log" ]; then
    echo "and drawn on pages in $pdf"
  fi
else
  echo "Nothing was printed this time (the paper is $paper)"
fi
exit "$status"
