// Terminal input bytes to PC key events: a state machine fed bytes and elapsed time.
//
// The key sequences of the terminal's own entry come first (a table built from terminfo by
// terminal_input), then the forms common terminals send (known_key_sequences); everything else is
// decoded by rule: control bytes and ASCII as themselves with their PC scan codes, the erase
// character as Backspace, other bytes as characters of the locale's character set (refused when
// code page 437 has none), ESC and a key as Alt with that key, ESC and Ctrl+C as the break code.
// Sequences nobody knows are swallowed whole by their ECMA-48 syntax; so are the terminal's
// reports and strings (mouse, focus, paste markers, OSC, DCS), which are no keys at all. A lone
// ESC, or any sequence left unfinished, settles once no byte has come for kEscapeDelayMs: no byte
// sequence can make the decoder wait for ever, and none is passed on raw.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/input_charset.hpp"
#include "ports/key_port.hpp"

namespace clacker::platform {

inline constexpr int kEscapeDelayMs = 50;

// A key sequence of the terminal and the key event it stands for.
struct KeyBinding {
  std::string sequence;  // starts with ESC
  console::KeyEvent event;
};

class KeySequenceDecoder {
 public:
  // The first binding of a sequence wins. erase_character is the terminal's Backspace byte,
  // codeset the character set of typed text (see InputCharset).
  KeySequenceDecoder(std::vector<KeyBinding> bindings, std::uint8_t erase_character,
                     std::string_view codeset = "UTF-8");

  void feed(std::string_view bytes);
  // Time passed with no byte since the last feed or elapse.
  void elapse(int duration_ms);
  // An unfinished sequence waits for more bytes, or for time to pass.
  bool waiting() const { return mode_ != Mode::ground; }
  // How long from now until an unfinished sequence settles (0 when it is due).
  int settles_in_ms() const;

  // A key, or a refusal: input that stands for no key the PC has, which the bell answers.
  std::optional<console::TakenKey> take();
  // Forgets the keys decoded so far and any unfinished sequence.
  void reset();

 private:
  enum class Mode {
    ground,
    escape,          // ESC seen, sequence_ holds what came with it
    character,       // inside a multi-byte character
    mouse,           // skipping the three bytes of an X10 mouse report
    control_string,  // inside an OSC, DCS, SOS, PM or APC string
  };

  void decode(std::uint8_t byte);
  void ground(std::uint8_t byte);
  void escape(std::uint8_t byte);
  void character(std::uint8_t byte);
  void control_string(std::uint8_t byte);
  void start_character(std::uint8_t lead, bool after_escape);
  void finish_character(char32_t code_point);
  // Whether the sequence so far begins a binding, and the binding that it is.
  bool begins_binding() const;
  const KeyBinding* binding_of(std::string_view sequence) const;
  // Decides an ESC sequence that no binding knows, unless it is not complete yet.
  void settle_by_syntax(std::uint8_t byte);
  void finish_sequence(console::KeyEvent event);
  // A string that turned out to be typed: Alt with its introducer, then the keys it held.
  void replay_string();
  void settle();
  console::KeyEvent alt_key(std::uint8_t byte) const;
  void emit(console::KeyEvent event);
  void refuse();

  std::vector<KeyBinding> bindings_;
  std::uint8_t erase_character_ = 0x7F;
  InputCharset charset_;
  std::deque<console::TakenKey> keys_;
  Mode mode_ = Mode::ground;
  std::string sequence_;  // ESC and what followed it; past kMaxSequenceBytes only the last changes
  bool sequence_overlong_ = false;
  bool alt_prefix_ = false;     // an ESC came before the sequence: Alt with that key
  bool alt_character_ = false;  // the character being assembled came after ESC
  int mouse_bytes_left_ = 0;
  std::string string_;  // the body of a control string, while short enough to be typed text
  bool string_overlong_ = false;
  bool string_escape_ = false;  // ESC inside a control string: ST, or the string's end
  int quiet_ms_ = 0;
};

}  // namespace clacker::platform
