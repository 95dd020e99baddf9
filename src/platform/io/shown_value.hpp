// A value from the environment (TERM, LPT1) as a message shows it on the terminal: none of its
// control bytes reach the terminal, and no endless line.
#pragma once

#include <string>
#include <string_view>

namespace clacker::platform {

// Control bytes become '?'; past 60 bytes the rest becomes "...".
std::string shown_value(std::string_view value);

}  // namespace clacker::platform
