// The terminal's signal keys (Ctrl+C, Ctrl+\, Ctrl+Z) stand for the host's break checking. The
// owner of the terminal's modes switches them; nobody else touches the terminal's settings.
#pragma once

namespace clacker::platform {

class SignalKeys {
 public:
  virtual ~SignalKeys() = default;
  virtual void switch_signal_keys_off() = 0;
  // Puts back the setting found at start, and nothing else of the terminal.
  virtual void restore_signal_keys() = 0;
};

}  // namespace clacker::platform
