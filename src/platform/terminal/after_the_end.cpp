#include "platform/terminal/after_the_end.hpp"

#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/io/write_all.hpp"

namespace clacker::platform {
namespace {

// The session's terminal is the controlling one, which only it answers tcgetsid for.
bool on_the_controlling_terminal(int fd) {
  return tcgetsid(fd) != -1;
}

}  // namespace

void say_after_the_end(const TerminalSession& session, std::string_view line) {
  std::string text;
  const TerminalCapabilities& caps = session.capabilities();
  if (session.can_draw() && !caps.el.empty() && on_the_controlling_terminal(STDERR_FILENO)) {
    text += caps.cr.empty() ? "\r" : caps.cr;
    text += caps.el;
  }
  text += line;
  text += '\n';
  // Standard error is the last place to report to: a failure here has nowhere to go.
  static_cast<void>(write_all(STDERR_FILENO, text));
}

}  // namespace clacker::platform
