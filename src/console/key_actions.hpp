// One decoding of key events for poll_key and read_line, and what each key does in line input.
//
// The keyboard is always taken as the enhanced kind: its separate cursor keys carry the character
// E0h, so they act like their counterparts on the numeric keypad. Keys that carry E0h or F0h
// without a scan code (the characters 224 and 240 typed on the numeric keypad) therefore decode to
// nothing, and so does the character 253.
#pragma once

#include <cstdint>
#include <optional>

#include "ports/key_port.hpp"

namespace clacker::console {

enum class KeyKind {
  character,   // code is the character, 0 to 255
  extended,    // code is the scan code of an accepted key that makes no character
  break_code,  // Ctrl+Break
  nothing,     // taken out of the buffer and ignored
};

struct DecodedKey {
  KeyKind kind = KeyKind::nothing;
  std::uint8_t code = 0;
  bool operator==(const DecodedKey&) const = default;
};

DecodedKey decode_key(KeyEvent event);

// What a key does while a line is edited.
enum class EditAction {
  type,             // the character joins the pending group
  accept,           // Enter
  break_line,       // Ctrl+C or the break code
  start_of_line,    // Home, Ctrl+K
  end_of_line,      // End, Ctrl+N
  cursor_left,      // Left, Ctrl+]
  cursor_right,     // Right, Ctrl+backslash
  word_left,        // Ctrl+Left, Ctrl+B
  word_right,       // Ctrl+Right, Ctrl+F
  erase_to_end,     // Ctrl+End, Ctrl+E
  erase_line,       // Esc, Ctrl+U
  delete_char,      // Del
  delete_left,      // Backspace, Ctrl+H
  tab,              // Tab, Ctrl+I
  insert_toggle,    // Ins, Ctrl+R
  key_line_toggle,  // Ctrl+T
  no_action,        // Ctrl+J: nothing, but insert mode goes off
  function_key,     // F1 to F12: nothing at all
  bell,             // refused with the console beep
};

// What a decoded key does in line input; nullopt for a key that line input ignores.
std::optional<EditAction> line_action(DecodedKey key);
// The action of a decoded character (253 has none: it never decodes as a character).
std::optional<EditAction> character_action(std::uint8_t code);
// The action of an extended key; nullopt for a scan code that is not accepted.
std::optional<EditAction> extended_key_action(std::uint8_t scan);

}  // namespace clacker::console
