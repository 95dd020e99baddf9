// A real X terminal (xterm, urxvt) on an X server of the test's own (Xvfb), typed at with real
// key presses: xdotool sends them through the XTEST extension, as a keyboard would, so that the
// terminal encodes them itself (Alt, NumLock and the keypad included).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace e2e {

// Xvfb on a display number it picks itself; stopped with the object.
class XServer {
 public:
  XServer();
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // Empty once the server takes clients; else why it could not start (for GTEST_SKIP).
  const std::string& problem() const { return problem_; }
  const std::string& display() const { return display_; }  // ":N"

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::string problem_;
};

// One terminal window on the server, running a command; the window is focused for the keys.
// The terminal, and whatever still runs in it, end with the object.
class XTerminal {
 public:
  // argv[0] is the terminal program, found on PATH; environment holds the variables the
  // terminal and its command get beyond DISPLAY, PATH and HOME.
  XTerminal(const XServer& server, const std::vector<std::string>& argv,
            const std::map<std::string, std::string>& environment);
  ~XTerminal();
  XTerminal(const XTerminal&) = delete;
  XTerminal& operator=(const XTerminal&) = delete;

  // Empty once the window is up and has the keyboard focus.
  const std::string& problem() const { return problem_; }
  // Presses and releases each key in turn: xdotool's names ("a", "alt+a", "KP_Home",
  // "Num_Lock", "Return").
  bool keys(const std::vector<std::string>& names) const;
  // Makes text the primary selection (xclip serves it) and pastes it as a user would: with the
  // middle button, or with the key given (xdotool's name).
  bool paste(const std::string& text, const std::string& key = {}) const;

 private:
  std::string xdotool(const std::string& arguments) const;

  std::string display_;
  pid_t pid_ = -1;
  std::string window_;
  std::string problem_;
};

// True when a program of that name is on PATH.
bool program_installed(const std::string& name);

}  // namespace e2e
