// A value that a message repeats (TERM, LPT1, a path, an option's value) as the message shows it
// on the terminal: none of its control characters act there (C0, DEL, and C1 whether written
// as UTF-8 or as a lone byte), and an environment value makes no endless line.
#pragma once

#include <string>
#include <string_view>

namespace clacker::platform {

// Control characters become '?'; past 60 bytes the rest becomes "...".
std::string shown_value(std::string_view value);
// Control characters become '?'; the whole value, for a name that means nothing cut short.
std::string shown_whole(std::string_view value);

}  // namespace clacker::platform
