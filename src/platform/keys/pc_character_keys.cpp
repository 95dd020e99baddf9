/*
 * Finds the character and scan code that a PC keyboard delivers for a character typed plain, with
 * Ctrl or with Alt, and the character that Shift gives. These are lookups without state, over one
 * table of letter scan codes, arithmetic for the digits and the key pairs of the US layout. The
 * plain lookup answers for every code, with scan code 0 where it has no key, while the Ctrl and
 * Alt lookups return kNoPcKey. Which modifier counts when several are held is settled by the
 * caller.
 */
#include "platform/keys/pc_character_keys.hpp"

#include <array>
#include <string_view>

namespace clacker::platform {

namespace {

using console::KeyEvent;

// PC scan codes of the letter keys, a to z.
constexpr std::array<std::uint8_t, 26> kLetterScans{
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

bool is_letter(std::uint8_t code) {
  return (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z');
}
std::uint8_t letter_scan(std::uint8_t code) {
  // Bit 20h folds capitals onto small letters: 'C' is 43h, becomes 63h, and gives index 2, scan
  // code 2Eh. The code must be a letter, or the index leaves the table.
  return kLetterScans[static_cast<std::size_t>((code | 0x20) - 'a')];
}
bool is_digit(std::uint8_t code) {
  return code >= '0' && code <= '9';
}
// The digit keys 1 to 9 and 0 are scan codes 02h to 0Bh.
std::uint8_t digit_scan(std::uint8_t code) {
  // 0 comes after 9 on the keyboard but before 1 in ASCII, so it stands apart; '9' gives 0Ah.
  return code == '0' ? 0x0B : static_cast<std::uint8_t>(code - '1' + 0x02);
}

// The keys of the US layout that carry two characters, unshifted then shifted.
constexpr std::string_view kUnshifted = "`1234567890-=[]\\;',./";
// A position here and in kUnshifted is the same key, so both strings must keep the same length and
// order: '2' and '@' are both at 2.
constexpr std::string_view kShifted = "~!@#$%^&*()_+{}|:\"<>?";

}  // namespace

KeyEvent plain_key(std::uint8_t code) {
  switch (code) {
    case 0x00:
      return {0x00, 0x03};  // Ctrl+2
    case 0x08:
      return {0x08, 0x23};  // Ctrl+H
    case 0x09:
      return {0x09, 0x0F};
    case 0x0A:
      return {0x0A, 0x24};  // Ctrl+J
    case 0x0D:
      return {0x0D, 0x1C};
    case 0x1C:
      return {0x1C, 0x2B};  // Ctrl+backslash
    case 0x1D:
      return {0x1D, 0x1B};  // Ctrl+]
    case 0x1E:
      return {0x1E, 0x07};  // Ctrl+6
    case 0x1F:
      return {0x1F, 0x0C};  // Ctrl+-
    case 0x20:
      return {0x20, 0x39};
    case 0x7F:
      return {0x7F, 0x0E};  // Ctrl+Backspace
    default:
      break;
  }
  if (code >= 0x01 && code <= 0x1A) return {code, kLetterScans[code - 1u]};
  if (is_letter(code)) return {code, letter_scan(code)};
  if (is_digit(code)) return {code, digit_scan(code)};
  // Punctuation and codes from 80h up carry their character alone.
  return {code, 0};
}

std::uint8_t shifted_character(std::uint8_t code) {
  if (code >= 'a' && code <= 'z') return static_cast<std::uint8_t>(code - 'a' + 'A');
  const std::size_t at = kUnshifted.find(static_cast<char>(code));
  // Characters without a shifted partner, such as a capital or the space, come back unchanged.
  return at == std::string_view::npos ? code : static_cast<std::uint8_t>(kShifted[at]);
}

KeyEvent ctrl_character_key(std::uint8_t code) {
  // The low five bits are the control code, so 'c' and 'C' both give 03h, with the scan code of C.
  if (is_letter(code)) return {static_cast<std::uint8_t>(code & 0x1F), letter_scan(code)};
  switch (code) {
    case '[':
    case '{':
      return {0x1B, 0x1A};
    case '\\':
    case '|':
      return {0x1C, 0x2B};
    case ']':
    case '}':
      return {0x1D, 0x1B};
    case '2':
    case '@':
      // The scan code tells this from the 00h/00h that the sequence decoder gives for Ctrl+Break.
      return {0x00, 0x03};
    case '6':
    case '^':
      return {0x1E, 0x07};
    case '-':
    case '_':
      return {0x1F, 0x0C};
    case ' ':
      return {0x20, 0x39};
    default:
      return kNoPcKey;
  }
}

KeyEvent alt_character_key(std::uint8_t code) {
  if (is_letter(code)) return {0, letter_scan(code)};
  // '1' to '9' give 78h to 80h; '0' continues with 81h in the table below.
  if (code >= '1' && code <= '9') return {0, static_cast<std::uint8_t>(0x78 + (code - '1'))};
  struct Shared {
    std::string_view characters;
    std::uint8_t scan;
  };
  // An entry lists the characters of one key, so Shift held with Alt changes nothing. The shifted
  // digits 1 to 9 stand alone because their digits were answered above.
  static constexpr std::array<Shared, 22> kAlt{{
      {"0)", 0x81}, {"!", 0x78},  {"@", 0x79},  {"#", 0x7A},   {"$", 0x7B},  {"%", 0x7C},
      {"^", 0x7D},  {"&", 0x7E},  {"*", 0x7F},  {"(", 0x80},   {"-_", 0x82}, {"=+", 0x83},
      {"[{", 0x1A}, {"]}", 0x1B}, {";:", 0x27}, {"'\"", 0x28}, {"`~", 0x29}, {"\\|", 0x2B},
      {",<", 0x33}, {".>", 0x34}, {"/?", 0x35}, {" ", 0x39},
  }};
  for (const Shared& key : kAlt) {
    if (key.characters.find(static_cast<char>(code)) != std::string_view::npos)
      return {0, key.scan};
  }
  return kNoPcKey;
}

}  // namespace clacker::platform
