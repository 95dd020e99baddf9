// Where standard input and output go: found once by start-up, before the typewriter runs, and
// read from then on by the screen and the keyboard.
#pragma once

namespace clacker::frame {

struct Redirection {
  bool input_redirected = false;   // standard input is not the console: its bytes stand for keys
  bool output_redirected = false;  // standard output is not the console: screen text goes there

  // Line input echoes nowhere: nobody types at the screen and nobody reads it.
  bool echo_nowhere() const { return input_redirected && output_redirected; }
};

// The record of a program whose standard streams are both the console.
inline constexpr Redirection kNoRedirection{};

}  // namespace clacker::frame
