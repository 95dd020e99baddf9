#include "platform/host.hpp"

#include <termios.h>
#include <unistd.h>

#include <utility>

#include "platform/write_all.hpp"

namespace clacker::platform {

LinuxHost::LinuxHost(int terminal_fd, std::function<void()> restore_terminal,
                     std::function<void()> discard_keys)
    : terminal_fd_(terminal_fd),
      restore_terminal_(std::move(restore_terminal)),
      discard_keys_(std::move(discard_keys)) {}

bool LinuxHost::is_console(int fd) const {
  // /dev/tty reports its own device number, not the terminal's; tcgetpgrp answers only for the
  // process's controlling terminal.
  return terminal_fd_ >= 0 && isatty(fd) && tcgetpgrp(fd) != -1;
}

bool LinuxHost::standard_output_is_console() {
  return is_console(STDOUT_FILENO);
}

bool LinuxHost::standard_input_is_console() {
  return is_console(STDIN_FILENO);
}

void LinuxHost::switch_break_checking_off() {
  if (terminal_fd_ < 0) return;
  termios modes{};
  if (tcgetattr(terminal_fd_, &modes) != 0) return;
  modes.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  tcsetattr(terminal_fd_, TCSANOW, &modes);
}

void LinuxHost::restore_break_checking() {
  if (restore_terminal_) restore_terminal_();
}

void LinuxHost::discard_keystrokes() {
  if (discard_keys_) discard_keys_();
}

void LinuxHost::write_standard_output(std::string_view bytes) {
  // A report that cannot be written has nowhere else to go.
  static_cast<void>(write_all(STDOUT_FILENO, bytes));
}

}  // namespace clacker::platform
