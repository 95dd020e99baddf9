// The key sequences that common terminals send whatever their terminfo entry says: the xterm,
// VT220 and rxvt families and the Linux console (screen and tmux send xterm's forms), and the
// reports of keys with their modifiers that users switch on: the kitty keyboard protocol
// (CSI code ; modifiers u, its event types on every form), xterm's modifyOtherKeys
// (CSI 27 ; modifiers ; code ~) and tmux's extended keys (either of the two). They are decoded
// after the terminfo strings, so where a terminal's own entry gives a sequence another meaning,
// the entry wins.
//
// A complete control sequence (ESC [ ...) or SS3 sequence (ESC O ...) is either one of these keys,
// a report the terminal sends of its own accord or in answer (mouse, focus, paste markers, cursor
// position, device attributes, a key's release), or a key nobody here knows.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/keys/pc_character_keys.hpp"
#include "platform/terminal/terminal_answer.hpp"
#include "ports/key_port.hpp"

namespace clacker::platform {

enum class SequenceMeaning {
  key,      // a key; event holds it (kNoPcKey for a key the PC does not have)
  report,   // not a key at all
  refused,  // a character key whose character code page 437 lacks: the bell answers it
};

struct SequenceDecoding {
  SequenceMeaning meaning = SequenceMeaning::key;
  console::KeyEvent event = kNoPcKey;
};

// sequence is a whole sequence: ESC, '[' or 'O', parameter and intermediate bytes, a final byte.
SequenceDecoding decode_known_sequence(std::string_view sequence);

// The SS3 forms of the keypad's digits and point as the cursor and editing keys they stand for
// where the terminal sends them with NumLock off (keypad_forms_edit()).
std::vector<std::pair<std::string, console::KeyEvent>> keypad_editing_forms();

// The terminal's answer that a whole report is (see terminal_answer.hpp), if it is one.
std::optional<TerminalAnswer> answer_of(std::string_view sequence);
// The same for a control string, by its introducer after ESC ('P': DCS) and its body.
std::optional<TerminalAnswer> string_answer(char introducer, std::string_view body);

// The key typed with Alt as well (ESC before a key's sequence); kNoPcKey where the PC has none.
console::KeyEvent with_alt(console::KeyEvent event);

}  // namespace clacker::platform
