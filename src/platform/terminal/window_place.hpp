// Where the program's window is, for the advice on making it larger: an xterm window, a tmux
// pane (and whether tmux's status line takes rows from it), or a window of some other kind.
#pragma once

#include <string_view>

#include "platform/terminal/window_size.hpp"

namespace clacker::platform {

// Inside tmux or GNU screen: the pane does not follow xterm's window-size request, whatever
// TERM says, and the outer terminal's variables describe no window of ours.
bool inside_a_multiplexer();

// From the environment (TMUX, STY, XTERM_VERSION) and whether the terminal's entry takes xterm's
// sequences; inside tmux, tmux itself is asked for its status line, and a tmux that does not
// answer within half a second leaves it unknown.
WindowPlace find_window_place(bool takes_xterm_sequences);

// The rows tmux's `status` option takes: "on" one, "off" none, "2" to "5" that many; 0 for a
// value that is none of these.
int tmux_status_rows(std::string_view status);

}  // namespace clacker::platform
