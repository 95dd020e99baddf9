// Terminal input bytes to PC key events: a state machine fed bytes and elapsed time.
//
// The key sequences come from a table (built from terminfo by terminal_input); everything else is
// decoded by rule: control bytes and ASCII as themselves with their PC scan codes, the erase
// character as Backspace, UTF-8 as the code page 437 character (refused when code page 437 has
// none), ESC and a character as Alt with that key, ESC and Ctrl+C as the break code. Sequences
// nobody knows are swallowed by their ECMA-48 syntax. A lone ESC, or any sequence left unfinished,
// settles once no byte has come for kEscapeDelayMs: no byte sequence can make the decoder wait
// for ever, and none is passed on raw.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_port.hpp"

namespace clacker::platform {

inline constexpr int kEscapeDelayMs = 50;

// A key sequence of the terminal and the key event it stands for.
struct KeyBinding {
  std::string sequence;  // starts with ESC
  console::KeyEvent event;
};

enum class TerminalKeyKind {
  key,      // event holds the key
  refused,  // input that stands for no key the PC has: the bell answers it
};

struct TerminalKey {
  TerminalKeyKind kind = TerminalKeyKind::key;
  console::KeyEvent event;
  bool operator==(const TerminalKey&) const = default;
};

class KeySequenceDecoder {
 public:
  // The first binding of a sequence wins. erase_character is the terminal's Backspace byte.
  KeySequenceDecoder(std::vector<KeyBinding> bindings, std::uint8_t erase_character);

  void feed(std::string_view bytes);
  // Time passed with no byte since the last feed or elapse.
  void elapse(int duration_ms);
  // An unfinished sequence waits for more bytes, or for time to pass.
  bool waiting() const { return mode_ != Mode::ground; }
  // How long from now until an unfinished sequence settles (0 when it is due).
  int settles_in_ms() const;

  std::optional<TerminalKey> take();
  // Forgets the keys decoded so far and any unfinished sequence.
  void reset();

 private:
  enum class Mode {
    ground,
    escape,  // ESC seen, sequence_ holds what came with it
    utf8,    // inside a multi-byte character
  };

  void decode(std::uint8_t byte);
  void ground(std::uint8_t byte);
  void escape(std::uint8_t byte);
  void utf8(std::uint8_t byte);
  void start_utf8(std::uint8_t lead, bool after_escape);
  void finish_character(char32_t code_point);
  // Whether the sequence so far begins a binding, and the binding that it is.
  bool begins_binding() const;
  const KeyBinding* binding_of(std::string_view sequence) const;
  // Decides an ESC sequence that no binding knows, unless it is not complete yet.
  void settle_by_syntax(std::uint8_t byte);
  void settle();
  void emit(console::KeyEvent event);
  void refuse();

  std::vector<KeyBinding> bindings_;
  std::uint8_t erase_character_ = 0x7F;
  std::deque<TerminalKey> keys_;
  Mode mode_ = Mode::ground;
  std::string sequence_;  // ESC and what followed it, up to kMaxSequenceBytes
  bool sequence_overlong_ = false;
  // The character being assembled from UTF-8.
  char32_t code_point_ = 0;
  int continuation_left_ = 0;
  std::uint8_t second_byte_min_ = 0x80;
  std::uint8_t second_byte_max_ = 0xBF;
  bool first_continuation_ = false;
  bool alt_character_ = false;  // typed with Alt: decoded to nothing
  int quiet_ms_ = 0;
};

}  // namespace clacker::platform
