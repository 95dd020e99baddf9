/*
 * Makes a value fit for a one-line message: control bytes become '?', and anything past 60 bytes
 * is replaced by "...".
 */
#include "platform/shown_value.hpp"

namespace clacker::platform {

std::string shown_value(std::string_view value) {
  constexpr std::size_t kShownMax = 60;
  std::string shown;
  for (const char c : value.substr(0, kShownMax)) {
    // Where char is signed, bytes from 0x80 up would be negative and wrongly count as below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    shown += byte < 0x20 || byte == 0x7f ? '?' : c;
  }
  if (value.size() > kShownMax) shown += "...";
  return shown;
}

}  // namespace clacker::platform
