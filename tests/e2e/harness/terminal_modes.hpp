// The settings of a terminal device as `stty -g` shows them, so a test can check that a program
// left its terminal as it found it.
#pragma once

#include <termios.h>

#include <ostream>
#include <string>

namespace e2e {

struct TerminalModes {
  struct termios settings {};

  // tcgetattr of the descriptor; fails the test (and gives zeroed settings) if it cannot.
  static TerminalModes of(int fd);

  // The fields that `stty -g` shows: the four flag words, the control characters, the speeds.
  friend bool operator==(const TerminalModes& a, const TerminalModes& b);
  // In the form of `stty -g`: iflag:oflag:cflag:lflag:cc0:cc1:... in hexadecimal.
  std::string stty() const;
};

std::ostream& operator<<(std::ostream& out, const TerminalModes& modes);

}  // namespace e2e
