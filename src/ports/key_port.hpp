// Key input as the console takes it: PC key events (a character code and a scan code) in a
// type-ahead buffer, and what else a wait for a key can end with. The source only reports; the
// keyboard decides what each outcome means.
#pragma once

#include <cstdint>

namespace clacker::console {

struct KeyEvent {
  std::uint8_t character = 0;  // 0 for a key that makes no character
  std::uint8_t scan = 0;
  bool operator==(const KeyEvent&) const = default;
};

// What taking input ended with.
enum class InputOutcome {
  key,            // a key event (from standard input: a byte) was taken
  refused,        // input that stands for no key arrived: the console beeps
  redraw_wanted,  // the display must be drawn again (a resize, a continue after a stop)
  no_more_input,  // no key can come any more: the terminal is gone, the input has ended
};

struct TakenKey {
  InputOutcome outcome = InputOutcome::key;
  KeyEvent event;  // for InputOutcome::key
  bool operator==(const TakenKey&) const = default;
};

class KeySource {
 public:
  virtual ~KeySource() = default;
  // Whether take_key would answer at once with a key or a refusal; never blocks, takes nothing.
  virtual bool key_waiting() = 0;
  // Takes the next key or refusal, in the order typed, waiting as long as it takes; while it
  // waits, a redraw request or the end of all input ends the wait instead.
  virtual TakenKey take_key() = 0;
  // Discards every key and refusal that waits.
  virtual void flush_keys() = 0;
};

}  // namespace clacker::console
