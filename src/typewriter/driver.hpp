// The typewriter: set-up, the opening screen, the typing loop and the closing sequence, written
// only in terms of the console operations.
#pragma once

#include "console/console.hpp"
#include "typewriter/state.hpp"

namespace clacker::typewriter {

class Typewriter {
 public:
  explicit Typewriter(console::Console& console);

  // Never returns normally: the closing sequence ends the program through the frame.
  void run_typewriter();

 private:
  void set_up();
  void run_opening_screen();
  void run_typing_loop();
  void close_down();
  void pause();

  console::Console& console_;
  TypewriterState state_;
};

}  // namespace clacker::typewriter
