// The controlling terminal for the whole run: opened once, switched to raw mode, given back at
// the end, on a fatal signal and while the process is stopped.
//
// Without a controlling terminal (or with one whose type terminfo does not know, or that cannot
// place the cursor) the session has no display: size() is 0 by 0 and nothing is drawn. The key
// input reads from fd() whenever it is not -1; the terminfo entry is loaded by the session, so
// tigetstr() works for key strings once a session exists.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include <termios.h>

#include "console/display_port.hpp"
#include "platform/terminal_capabilities.hpp"

namespace clacker::platform {

class TerminalSession {
 public:
  // Opens /dev/tty and enters raw mode; a missing terminal is not an error.
  TerminalSession();
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // True when there is a terminal to draw on.
  bool can_draw() const { return display_usable_; }
  // The terminal for key input, in raw mode (VMIN 1, VTIME 0: a read waits for one byte); -1
  // without a terminal.
  int fd() const { return fd_; }
  // Why the terminal cannot be drawn on, for a start-up message; empty when can_draw().
  const std::string& problem() const { return problem_; }
  // The window size now; 0 by 0 without a display.
  console::DisplaySize size() const;
  const TerminalCapabilities& capabilities() const { return capabilities_; }

  // Writes every byte (short writes and EINTR retried); failures are dropped, since there is
  // nowhere left to report them.
  void write_all(std::string_view bytes) const;

  // Gives the terminal back as it was found: normal attributes and cursor, saved modes. Safe to
  // call more than once; the destructor calls it.
  void restore();

 private:
  static void give_back(void* context);   // async-signal-safe
  static void take_again(void* context);  // async-signal-safe

  int fd_ = -1;
  bool display_usable_ = false;
  bool modes_saved_ = false;
  // Until restore(): the signal hooks act only while the session holds the terminal.
  std::atomic<bool> active_ = false;
  std::string problem_;
  termios saved_modes_{};
  termios raw_modes_{};
  TerminalCapabilities capabilities_;
  // sgr0, Se, cnorm: precomputed so that a signal handler only has to write() them.
  std::string give_back_bytes_;
  // smkx: the key input's keypad mode comes back with the terminal after a stop.
  std::string take_again_bytes_;
};

}  // namespace clacker::platform
