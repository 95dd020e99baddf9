// What a character key of the PC keyboard delivers: plain, with Shift, with Ctrl, with Alt, as a
// character code and a scan code. Terminals that report keys with their modifiers (the kitty
// protocol, xterm's modifyOtherKeys) name the key and the modifiers, not the bytes; these turn
// such a report into the event the PC would have put into its keyboard buffer, and the decoder
// turns plain bytes into the same events.
#pragma once

#include <cstdint>

#include "ports/key_port.hpp"

namespace clacker::platform {

// A key the PC keyboard has no code for: it decodes to nothing.
inline constexpr console::KeyEvent kNoPcKey{0x00, 0xFF};

// A control byte or ASCII character typed on its own, with the scan code of the key that makes
// it on a US layout (0 for punctuation).
console::KeyEvent plain_key(std::uint8_t code);

// The character the same key gives with Shift on a US layout ('a' to 'A', '1' to '!'); a
// character that is already shifted, or has no shifted form, is itself.
std::uint8_t shifted_character(std::uint8_t code);

// Ctrl with a printable key, shifted or not: the letters give their control byte, [ \ ] 2 6 -
// and Space what the PC gives for them; the other keys give kNoPcKey.
console::KeyEvent ctrl_character_key(std::uint8_t code);

// Alt with a printable key, shifted or not: the letters, the digits, - and = have codes; the
// other keys deliver their scan code alone, which makes nothing.
console::KeyEvent alt_character_key(std::uint8_t code);

}  // namespace clacker::platform
