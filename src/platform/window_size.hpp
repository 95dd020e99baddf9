// The window size the screen needs: whether a window has it, how to ask an xterm-like terminal
// for it, and how to tell the user what to change.
#pragma once

#include <string>

#include "ports/display_port.hpp"

namespace clacker::platform {

bool window_fits(console::DisplaySize found, console::DisplaySize needed);

// xterm's window-size request (XTWINOPS 8) for a window that has at least the size needed and
// keeps what it has beyond it: a window is never asked to shrink.
std::string window_size_request(console::DisplaySize found, console::DisplaySize needed);

// "the window is 80x24 (columns x rows) and Clacker needs 80x25: make the window one row
// taller", with the way to do it in tmux where the program runs inside it.
std::string window_too_small_message(console::DisplaySize found, console::DisplaySize needed,
                                     bool in_tmux);

}  // namespace clacker::platform
