#include "platform/io/shown_value.hpp"

namespace clacker::platform {
namespace {

constexpr std::size_t kShownMax = 60;

bool c0_or_delete(unsigned char byte) {
  return byte < 0x20 || byte == 0x7f;
}

// C1 controls: U+0080 to U+009F, in UTF-8 0xC2 and a byte 0x80 to 0x9F; a byte of that range
// outside a UTF-8 character acts as one where the terminal reads eight-bit controls.
bool c1_byte(unsigned char byte) {
  return byte >= 0x80 && byte <= 0x9f;
}

// How many bytes the UTF-8 character at value[index] takes; 0 when no character starts there.
std::size_t character_length(std::string_view value, std::size_t index) {
  const auto lead = static_cast<unsigned char>(value[index]);
  const std::size_t length = lead < 0x80   ? 1
                             : lead < 0xc2 ? 0
                             : lead < 0xe0 ? 2
                             : lead < 0xf0 ? 3
                             : lead < 0xf5 ? 4
                                           : 0;
  if (length == 0 || index + length > value.size()) return 0;
  for (std::size_t next = index + 1; next < index + length; ++next) {
    const auto byte = static_cast<unsigned char>(value[next]);
    if (byte < 0x80 || byte > 0xbf) return 0;
  }
  return length;
}

std::string shown(std::string_view value) {
  std::string text;
  text.reserve(value.size());
  std::size_t index = 0;
  while (index < value.size()) {
    const auto byte = static_cast<unsigned char>(value[index]);
    const std::size_t length = character_length(value, index);
    if (length == 0) {  // a byte of no character: a control where the terminal reads bytes
      text += c1_byte(byte) ? '?' : value[index];
      ++index;
      continue;
    }
    const bool control = length == 1 ? c0_or_delete(byte)
                                     : length == 2 && byte == 0xc2 &&
                                           c1_byte(static_cast<unsigned char>(value[index + 1]));
    if (control) {
      text += '?';
    } else {
      text.append(value.substr(index, length));
    }
    index += length;
  }
  return text;
}

}  // namespace

std::string shown_value(std::string_view value) {
  if (value.size() <= kShownMax) return shown(value);
  return shown(value.substr(0, kShownMax)) + "...";
}

std::string shown_whole(std::string_view value) {
  return shown(value);
}

}  // namespace clacker::platform
