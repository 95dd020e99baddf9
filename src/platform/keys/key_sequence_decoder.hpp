// Terminal input bytes to PC key events: a state machine fed bytes and elapsed time.
//
// The key sequences of the terminal's own entry come first (a table built from terminfo by
// terminal_input), then the forms common terminals send (known_key_sequences); everything else is
// decoded by rule: control bytes and ASCII as themselves with their PC scan codes, the erase
// character as Backspace, other bytes as characters of the locale's character set (refused when
// code page 437 has none), ESC and a key as Alt with that key, ESC and Ctrl+C as the break code.
// The C1 controls CSI, SS3, OSC, DCS, SOS, PM, APC and ST, as the locale's character set gives
// them (single bytes 9Bh ... in an 8-bit set, U+009B ... in UTF-8), stand for ESC [, ESC O,
// ESC ], ESC P, ESC X, ESC ^, ESC _ and ESC \. Sequences nobody knows are swallowed whole by
// their ECMA-48 syntax; so are the terminal's reports and strings (mouse, focus, paste markers,
// OSC, DCS ...), which are no keys at all. The terminal's answers to the session's questions
// are kept apart for whoever asked (take_answer). Inside a bracketed paste a line feed ends the
// line as Return does (CR LF as one), so that a paste is typed whatever mode the terminal was
// left in.
//
// Time: a lone ESC (or two) settles as Esc once no byte has come for the escape delay; anything
// begun past that (a sequence after its introducer, a character of several bytes, a string, a
// mouse report) waits up to kSequenceDelayMs for its next byte, so that a slow link cuts none of
// them. A string still open then is dropped whole (an introducer alone was Alt with its key). No
// byte sequence can make the decoder wait for ever, and none is passed on raw.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/keys/input_charset.hpp"
#include "platform/terminal/terminal_answer.hpp"
#include "ports/key_port.hpp"

namespace clacker::platform {

// How long a lone ESC waits for a sequence to follow, unless ESCDELAY says otherwise.
inline constexpr int kEscapeDelayMs = 50;
// How long a sequence, character or string that has begun waits for its next byte.
inline constexpr int kSequenceDelayMs = 1000;

// The escape delay that an ESCDELAY value asks for, in milliseconds as ncurses takes it: a
// whole number from 0 up; more than kSequenceDelayMs counts as kSequenceDelayMs, and a value
// that is no such number (empty, negative, with other characters) as kEscapeDelayMs.
int escape_delay_from(const char* escdelay);

// A key sequence of the terminal and the key event it stands for.
struct KeyBinding {
  std::string sequence;  // starts with ESC
  console::KeyEvent event;
};

// What the decoder made of its input, in order, while notes are kept (for a key trace).
struct DecoderNote {
  enum class Kind { key, refused, report, paste_begins, paste_ends, string, mouse_report };
  Kind kind = Kind::key;
  console::KeyEvent event{};  // of a key
  std::string bytes;          // of a report or a string: its introducer and what followed
};

class KeySequenceDecoder {
 public:
  // The first binding of a sequence wins. erase_character is the terminal's Backspace byte,
  // codeset the character set of typed text (see InputCharset), escape_delay_ms the lone ESC's.
  KeySequenceDecoder(std::vector<KeyBinding> bindings, std::uint8_t erase_character,
                     std::string_view codeset = "UTF-8", int escape_delay_ms = kEscapeDelayMs);

  void feed(std::string_view bytes);
  // Time passed with no byte since the last feed or elapse.
  void elapse(int duration_ms);
  // An unfinished sequence waits for more bytes, or for time to pass.
  bool waiting() const { return mode_ != Mode::ground; }
  // How long from now until an unfinished sequence settles (0 when it is due).
  int settles_in_ms() const;

  // A key, or a refusal: input that stands for no key the PC has, which the bell answers.
  std::optional<console::TakenKey> take();
  // In xterm's modifyOtherKeys Ctrl+H comes as a sequence of its own and BS is Ctrl+Backspace,
  // which the PC types as 127; elsewhere BS is Ctrl+H, where it is not the erase character.
  void set_bs_is_ctrl_backspace(bool is) { bs_is_ctrl_backspace_ = is; }
  // An answer of the terminal to the session's questions, in the order they came.
  std::optional<TerminalAnswer> take_answer();
  // Forgets the keys decoded so far and any unfinished sequence.
  void reset();

  // Off by default: then nothing is noted and nothing costs more.
  void keep_notes(bool keep) { keep_notes_ = keep; }
  // What was decoded since the last call, keys and refusals included.
  std::vector<DecoderNote> take_notes() { return std::exchange(notes_, {}); }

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
  // A C1 control typed in the character set: the ESC form it stands for begins.
  void c1_control(char32_t code_point);
  // Whether a byte of a string's body completes its C1 terminator (ST).
  bool completes_c1_terminator(std::uint8_t byte);
  void start_string();
  // How long the state waits for its next byte.
  int delay_ms() const;
  // Whether the sequence so far begins a binding, and the binding that it is.
  bool begins_binding() const;
  const KeyBinding* binding_of(std::string_view sequence) const;
  // Decides an ESC sequence that no binding knows, unless it is not complete yet.
  void settle_by_syntax(std::uint8_t byte);
  // The byte after a lone ESC: a sequence or a string begins, or it is Alt and a key.
  void settle_after_escape(std::uint8_t byte);
  void finish_sequence(console::KeyEvent event);
  // A string that turned out to be typed: Alt with its introducer, then the keys it held.
  void replay_string();
  void settle();
  // A report that is no key: the paste markers, an answer.
  void take_report();
  // A control string ended by its terminator.
  void end_string();
  console::KeyEvent alt_key(std::uint8_t byte) const;
  // Alt with a sequence's introducer, unless it came as a C1 control and no ESC was typed.
  void emit_alt_introducer();
  void emit(console::KeyEvent event);
  void refuse();
  // A sequence or string that is no key; its bytes are kept only for the notes.
  void swallowed(DecoderNote::Kind kind, std::string_view bytes);
  // The control string just ended, introducer and body, when notes are kept.
  void swallowed_string();

  std::vector<KeyBinding> bindings_;
  std::uint8_t erase_character_ = 0x7F;
  int escape_delay_ms_ = kEscapeDelayMs;
  InputCharset charset_;
  std::deque<console::TakenKey> keys_;
  Mode mode_ = Mode::ground;
  std::string sequence_;  // ESC and what followed it; past kMaxSequenceBytes only the last changes
  bool sequence_overlong_ = false;
  bool alt_prefix_ = false;     // an ESC came before the sequence: Alt with that key
  bool alt_character_ = false;  // the character being assembled came after ESC
  bool c1_introducer_ = false;  // the sequence began with a C1 control, not with ESC
  int mouse_bytes_left_ = 0;
  std::string string_;  // the body of a control string, while short enough to be typed text
  bool string_overlong_ = false;
  bool string_escape_ = false;  // ESC inside a control string: ST, or the string's end
  int quiet_ms_ = 0;
  bool bs_is_ctrl_backspace_ = false;
  bool in_paste_ = false;            // between the bracketed paste's markers
  bool paste_after_return_ = false;  // the last byte of the paste was CR
  std::deque<TerminalAnswer> answers_;
  bool keep_notes_ = false;
  std::vector<DecoderNote> notes_;
};

}  // namespace clacker::platform
