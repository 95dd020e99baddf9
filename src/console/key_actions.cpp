/*
 * Sorts a raw key event into a character, an accepted extended key, the break code or nothing, and
 * finds what the decoded key does to a line being edited. Both steps use the table of scan ranges:
 * decoding asks whether a scan code is listed at all, line input asks for its action. Removing a
 * range therefore makes its keys vanish from decoding too, not just from line editing. Characters
 * have a table of their own and are typed when it does not list them.
 */
#include "console/key_actions.hpp"

#include <array>
#include <utility>

namespace clacker::console {

namespace {

constexpr std::uint8_t kEnhancedPrefix = 0xE0;
constexpr std::uint8_t kEnhancedPrefixAlt = 0xF0;
// Tested in decoding and again in character_action, so a caller that passes a code directly gets
// no action for it either.
constexpr std::uint8_t kNeverTyped = 0xFD;

// Both ends belong to the range. The table's ranges do not overlap, so their order does not change
// the result; a new range that overlapped an earlier one would lose the shared codes to it.
struct ScanRange {
  std::uint8_t first = 0;
  std::uint8_t last = 0;
  EditAction action = EditAction::bell;
};

// Every accepted extended key and its action in line input.
constexpr std::array kExtendedKeys{
    ScanRange{0x3B, 0x44, EditAction::function_key},   // F1 to F10
    ScanRange{0x85, 0x86, EditAction::function_key},   // F11, F12
    ScanRange{0x47, 0x47, EditAction::start_of_line},  // Home
    ScanRange{0x4F, 0x4F, EditAction::end_of_line},    // End
    ScanRange{0x4B, 0x4B, EditAction::cursor_left},
    ScanRange{0x4D, 0x4D, EditAction::cursor_right},
    ScanRange{0x73, 0x73, EditAction::word_left},      // Ctrl+Left
    ScanRange{0x74, 0x74, EditAction::word_right},     // Ctrl+Right
    ScanRange{0x75, 0x75, EditAction::erase_to_end},   // Ctrl+End
    ScanRange{0x52, 0x52, EditAction::insert_toggle},  // Ins
    ScanRange{0x53, 0x53, EditAction::delete_char},    // Del
    ScanRange{0x48, 0x48, EditAction::bell},           // Up
    ScanRange{0x50, 0x50, EditAction::bell},           // Down
    ScanRange{0x77, 0x77, EditAction::bell},           // Ctrl+Home
    ScanRange{0x76, 0x76, EditAction::bell},           // Ctrl+PgDn
    ScanRange{0x49, 0x49, EditAction::bell},           // PgUp
    ScanRange{0x51, 0x51, EditAction::bell},           // PgDn
    ScanRange{0x84, 0x84, EditAction::bell},           // Ctrl+PgUp
    ScanRange{0x0F, 0x0F, EditAction::bell},           // Shift+Tab
    ScanRange{0x03, 0x03, EditAction::bell},           // Ctrl+2
    ScanRange{0x72, 0x72, EditAction::bell},           // Ctrl+PrtSc
    ScanRange{0x10, 0x19, EditAction::bell},           // Alt+Q to Alt+P
    ScanRange{0x1E, 0x26, EditAction::bell},           // Alt+A to Alt+L
    ScanRange{0x2C, 0x32, EditAction::bell},           // Alt+Z to Alt+M
    ScanRange{0x78, 0x83, EditAction::bell},           // Alt with 1 to 9, 0, -, =
    ScanRange{0x87, 0x8C, EditAction::bell},           // Shift, Ctrl or Alt with F11 and F12
    ScanRange{0x54, 0x71, EditAction::bell},           // Shift, Ctrl or Alt with F1 to F10
};

// Control characters with an action of their own; every other character is typed.
constexpr std::array<std::pair<std::uint8_t, EditAction>, 20> kControlCharacters{{
    {13, EditAction::accept},
    {8, EditAction::delete_left},
    {9, EditAction::tab},
    {27, EditAction::erase_line},
    {21, EditAction::erase_line},
    {2, EditAction::word_left},
    {6, EditAction::word_right},
    {5, EditAction::erase_to_end},
    {11, EditAction::start_of_line},
    {14, EditAction::end_of_line},
    {28, EditAction::cursor_right},
    {29, EditAction::cursor_left},
    {18, EditAction::insert_toggle},
    {20, EditAction::key_line_toggle},
    {3, EditAction::break_line},
    {10, EditAction::no_action},
    {7, EditAction::bell},
    {12, EditAction::bell},
    {30, EditAction::bell},
    {31, EditAction::bell},
}};

}  // namespace

DecodedKey decode_key(KeyEvent event) {
  // Gives the scan code back as an extended key if the table lists it, otherwise the default
  // DecodedKey, whose kind is nothing.
  const auto extended = [](std::uint8_t scan) {
    return extended_key_action(scan) ? DecodedKey{KeyKind::extended, scan} : DecodedKey{};
  };
  // This test must come before the next one: scan code 0 lies in no range, so the break code would
  // otherwise decode to nothing.
  if (event.character == 0 && event.scan == 0) return {KeyKind::break_code, 0};
  if (event.character == 0) return extended(event.scan);
  // The character is only a marker here and the scan code decides: E0h with 4Bh becomes extended
  // key 4Bh, the same result as character 0 with 4Bh.
  if (event.character == kEnhancedPrefix || event.character == kEnhancedPrefixAlt) {
    return extended(event.scan);
  }
  if (event.character == kNeverTyped) return {};
  // The scan code is dropped, so keys that make the same character can no longer be told apart:
  // Backspace and Ctrl+H both arrive as 8.
  return {KeyKind::character, event.character};
}

std::optional<EditAction> line_action(DecodedKey key) {
  switch (key.kind) {
    case KeyKind::nothing:
      return std::nullopt;
    case KeyKind::break_code:
      return EditAction::break_line;
    case KeyKind::extended:
      return extended_key_action(key.code);
    case KeyKind::character:
      return character_action(key.code);
  }
  // Every enumerator returns inside the switch, so this is reached only by a value outside the
  // enumeration.
  return std::nullopt;
}

std::optional<EditAction> character_action(std::uint8_t code) {
  if (code == kNeverTyped) return std::nullopt;
  // Code 13 is found and gives accept; 65 is not listed and falls through to type. Code 0 would be
  // typed as well, but decode_key never yields it as a character.
  for (const auto& [character, action] : kControlCharacters) {
    if (character == code) return action;
  }
  return EditAction::type;
}

// No value and the bell are different answers: 48h is listed and gives the bell, while 4Ch lies in
// no range and gives nullopt, which makes decode_key ignore the key.
std::optional<EditAction> extended_key_action(std::uint8_t scan) {
  for (const ScanRange& range : kExtendedKeys) {
    if (scan >= range.first && scan <= range.last) return range.action;
  }
  return std::nullopt;
}

}  // namespace clacker::console
