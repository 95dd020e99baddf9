#include "platform/after_the_end.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/write_all.hpp"

namespace clacker::platform {
namespace {

bool same_terminal(int fd, int terminal_fd) {
  struct stat a {};
  struct stat b {};
  return terminal_fd >= 0 && fstat(fd, &a) == 0 && fstat(terminal_fd, &b) == 0 &&
         S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev;
}

}  // namespace

void say_after_the_end(const TerminalSession& session, std::string_view line) {
  std::string text;
  const TerminalCapabilities& caps = session.capabilities();
  if (session.can_draw() && !caps.el.empty() && same_terminal(STDERR_FILENO, session.fd())) {
    text += caps.cr.empty() ? "\r" : caps.cr;
    text += caps.el;
  }
  text += line;
  text += '\n';
  // Standard error is the last place to report to: a failure here has nowhere to go.
  static_cast<void>(write_all(STDERR_FILENO, text));
}

}  // namespace clacker::platform
