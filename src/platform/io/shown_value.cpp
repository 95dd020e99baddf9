#include "platform/io/shown_value.hpp"

namespace clacker::platform {

std::string shown_value(std::string_view value) {
  constexpr std::size_t kShownMax = 60;
  std::string shown;
  for (const char character : value.substr(0, kShownMax)) {
    const auto byte = static_cast<unsigned char>(character);
    shown += byte < 0x20 || byte == 0x7f ? '?' : character;
  }
  if (value.size() > kShownMax) shown += "...";
  return shown;
}

}  // namespace clacker::platform
