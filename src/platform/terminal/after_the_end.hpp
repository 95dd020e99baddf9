// What the program says once the terminal has been given back: a refusal to start, what went
// wrong with the printer. Each line goes to standard error, where the shell's scrollback keeps
// it; on the program's own terminal it stands at column 1 of a row erased first, so that it
// never mixes with what the screen or the shell left there.
#pragma once

#include <string_view>

#include "platform/terminal/terminal_session.hpp"

namespace clacker::platform {

// line: the whole line without its line end ("clacker: ..."). After session.restore().
void say_after_the_end(const TerminalSession& session, std::string_view line);

}  // namespace clacker::platform
