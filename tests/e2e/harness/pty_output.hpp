// Reading what a program under test wrote to its pseudo-terminal.
#pragma once

#include <string>

#include "harness/terminal.hpp"

namespace e2e {

// Reads everything the non-blocking master fd holds now, appends it to log and feeds it to the
// terminal. True when anything was read.
bool read_pty_output(int master_fd, std::string& log, Terminal& terminal);

}  // namespace e2e
