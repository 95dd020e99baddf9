#!/usr/bin/env bash
# The desktop's launcher: a valid desktop entry, and the terminal it opens with the window's size
# in that terminal's own terms: x-terminal-emulator (a link to the terminal chosen, or to a
# Debian wrapper script), or the terminal that GNOME, KDE or Xfce names. Inside the window the
# typewriter prints through the virtual printer onto paper in the user's documents.
#   desktop_launcher.sh BUILD_DIR
set -euo pipefail
build="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
# shellcheck source=tests/packaging/checks.sh
. "${BASH_SOURCE[0]%/*}/checks.sh"

desktop-file-validate "$build/clacker.desktop" || fail "desktop-file-validate"
grep -qx 'Icon=clacker' "$build/clacker.desktop" || fail "no icon"

# Fake terminals that write down how they were started; the launcher, beside its test bindir.
mkdir "$scratch/bin" "$scratch/home"
for terminal in xterm kitty konsole xfce4-terminal gnome-terminal stterm unknown-terminal; do
  printf '#!/bin/sh\necho "%s $*" >"%s/started"\n' "$terminal" "$scratch" >"$scratch/bin/$terminal"
  chmod +x "$scratch/bin/$terminal"
done
cp "$scratch/bin/gnome-terminal" "$scratch/bin/gnome-terminal.wrapper"
launcher="$scratch/libexec/clacker-window"
mkdir -p "${launcher%/*}"
sed "s|^bindir=.*|bindir='$build'|" "$build/clacker-window" >"$launcher"
chmod +x "$launcher"

# Starts the launcher with x-terminal-emulator linked to LINKED and the desktop's settings
# faked as the rest of the arguments say; prints how the terminal was started.
opened() {
  local linked="$1" desktop="$2" setting="${3:-}"
  ln -sf "$scratch/bin/$linked" "$scratch/bin/x-terminal-emulator"
  rm -f "$scratch/bin/gsettings" "$scratch/bin/kreadconfig5" "$scratch/started"
  if [ -n "$setting" ]; then
    printf '#!/bin/sh\necho "%s"\n' "$setting" >"$scratch/bin/gsettings"
    printf '#!/bin/sh\necho "%s"\n' "$setting" >"$scratch/bin/kreadconfig5"
    chmod +x "$scratch/bin/gsettings" "$scratch/bin/kreadconfig5"
  fi
  mkdir -p "$scratch/home/.config/xfce4"
  echo "TerminalEmulator=${setting:-}" >"$scratch/home/.config/xfce4/helpers.rc"
  HOME="$scratch/home" XDG_CONFIG_HOME='' XDG_CURRENT_DESKTOP="$desktop" PATH="$scratch/bin:$PATH" \
    "$launcher" </dev/null >/dev/null 2>&1 || true
  cat "$scratch/started" 2>/dev/null || echo "nothing started"
}

inside="$launcher --inside"
while IFS='|' read -r linked desktop setting expected; do
  said="$(opened "$linked" "$desktop" "$setting")"
  [ "$said" = "${expected//INSIDE/$inside}" ] ||
    fail "x-terminal-emulator=$linked, desktop '$desktop' naming '$setting': '$said', not '$expected'"
done <<'EOF_CASES'
xterm|||xterm -geometry 80x25 -e INSIDE
stterm|||stterm -g 80x25 -e INSIDE
gnome-terminal.wrapper|||gnome-terminal --geometry=80x25 -- INSIDE
unknown-terminal|||unknown-terminal -e INSIDE
xterm|GNOME|'kitty'|kitty -o initial_window_width=80c -o initial_window_height=25c INSIDE
xterm|KDE|konsole|konsole -p TerminalColumns=80 -p TerminalRows=25 -e INSIDE
xterm|XFCE|xfce4-terminal|xfce4-terminal --geometry=80x25 -x INSIDE
xterm|ubuntu:GNOME|'not-installed'|xterm -geometry 80x25 -e INSIDE
EOF_CASES

# Inside: the paper goes to the documents folder that xdg-user-dir names.
printf '#!/bin/sh\necho "%s/home/Papers"\n' "$scratch" >"$scratch/bin/xdg-user-dir"
chmod +x "$scratch/bin/xdg-user-dir"
status=0
HOME="$scratch/home" PATH="$scratch/bin:$PATH" TERM=xterm "$launcher" --inside </dev/null \
  >"$scratch/inside.log" 2>&1 || status=$?
[ "$status" = 0 ] || fail "inside the window: status $status: $(cat "$scratch/inside.log")"
[ -e "$scratch/home/Papers/Clacker paper.txt" ] || fail "no paper in the documents folder"
grep -q 'Press the  Return  key when ready' "$scratch/inside.log" || fail "no typewriter inside"

# Real terminals on a virtual X server: the window the launcher opens is 80x25 in each of them
# that is installed. Here the virtual printer is a stand-in that says the size it was given.
if command -v xvfb-run >/dev/null; then
  mkdir "$scratch/sized"
  printf '#!/bin/sh\nstty size >"%s/size"\n' "$scratch" >"$scratch/sized/clacker-paper"
  chmod +x "$scratch/sized/clacker-paper"
  sized="$scratch/libexec/clacker-window-sized"
  sed "s|^bindir=.*|bindir='$scratch/sized'|" "$build/clacker-window" >"$sized"
  chmod +x "$sized"
  mkdir "$scratch/real"
  for terminal in xterm urxvt zutty mlterm stterm kitty; do
    command -v "$terminal" >/dev/null || continue
    ln -sf "$(command -v "$terminal")" "$scratch/real/x-terminal-emulator"
    rm -f "$scratch/size"
    # The terminal ends with the stand-in; a bounded wait for that.
    HOME="$scratch/home" XDG_CURRENT_DESKTOP='' LIBGL_ALWAYS_SOFTWARE=1 \
      PATH="$scratch/real:$PATH" timeout 30 xvfb-run -a "$sized" </dev/null >/dev/null 2>&1 || true
    size="$(cat "$scratch/size" 2>/dev/null || echo "no window")"
    [ "$size" = "25 80" ] || fail "$terminal: the window is '$size' (rows columns), not 25 80"
  done
fi

finish
