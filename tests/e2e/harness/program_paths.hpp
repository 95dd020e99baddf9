// Where the build put the programs under test, and the usual way to start the typewriter.
#pragma once

#include <string>

#include "harness/session.hpp"

namespace e2e {

inline const std::string clacker_program = CLACKER_PROGRAM;

#ifdef CLACKER_PAPER_PROGRAM
inline const std::string clacker_paper_program = CLACKER_PAPER_PROGRAM;
#else
inline const std::string clacker_paper_program;  // not built
#endif

// The typewriter with the harness's defaults: 80x25, xterm-256color, no sound, LPT1=/dev/null.
inline SessionOptions clacker() {
  return SessionOptions({clacker_program});
}

}  // namespace e2e
