// Key events as the PC keyboard service delivers them: a character code and a scan code,
// kept in a type-ahead buffer.
#pragma once

#include <cstdint>

namespace clacker::console {

struct KeyEvent {
  std::uint8_t character = 0;  // 0 for a key that makes no character
  std::uint8_t scan = 0;
  bool operator==(const KeyEvent&) const = default;
};

class KeySource {
 public:
  virtual ~KeySource() = default;
  // Whether an event waits; never blocks, never takes it.
  virtual bool key_waiting() = 0;
  // Takes the next event, waiting for one as long as it takes.
  virtual KeyEvent take_key() = 0;
  // Discards every event that waits.
  virtual void flush_keys() = 0;
};

}  // namespace clacker::console
