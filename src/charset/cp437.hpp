// Code page 437, the PC character set: the glyph of every code and the code of a glyph.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace clacker::charset {

// The Unicode code point that shows code's glyph. Code 0 shows as a space, 255 as a no-break
// space; 1 to 31 and 127 are the PC's pictures (smileys, card suits, arrows, the house).
char32_t cp437_to_unicode(std::uint8_t code);

// The code whose glyph is code_point. Code 0 is never returned (its space belongs to code 32).
std::optional<std::uint8_t> unicode_to_cp437(char32_t code_point);

// The code point as UTF-8 bytes.
std::string utf8_bytes(char32_t code_point);

}  // namespace clacker::charset
