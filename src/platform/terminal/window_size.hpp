// The window size the screen needs: whether a window has it, how to ask an xterm-like terminal
// for it, and how to tell the user what to change.
#pragma once

#include <string>
#include <string_view>

#include "ports/display_port.hpp"

namespace clacker::platform {

bool window_fits(console::DisplaySize found, console::DisplaySize needed);

// xterm's window-size request (XTWINOPS 8) for a window that has at least the size needed and
// keeps what it has beyond it: a window is never asked to shrink.
std::string window_size_request(console::DisplaySize found, console::DisplaySize needed);

// Where the window is, for advice that fits it.
struct WindowPlace {
  enum class Kind { window, xterm, tmux_pane };
  Kind kind = Kind::window;
  int tmux_status_rows = 0;  // rows tmux's status line takes from the pane's window; 0: none
};

// "the window is 80x24 (columns x rows) and Clacker needs 80x25: make the window one row
// taller", with the way to do it in xterm or in tmux where the program runs there.
std::string window_too_small_message(console::DisplaySize found, console::DisplaySize needed,
                                     const WindowPlace& place);

}  // namespace clacker::platform
