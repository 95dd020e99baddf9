#include "platform/host/host.hpp"

#include <unistd.h>

#include <utility>

#include "platform/io/write_all.hpp"

namespace clacker::platform {

LinuxHost::LinuxHost(int terminal_fd, SignalKeys& signal_keys, std::function<void()> discard_keys)
    : terminal_fd_(terminal_fd),
      signal_keys_(signal_keys),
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
  signal_keys_.switch_signal_keys_off();
}

void LinuxHost::restore_break_checking() {
  signal_keys_.restore_signal_keys();
}

void LinuxHost::discard_keystrokes() {
  if (discard_keys_) discard_keys_();
}

void LinuxHost::write_standard_output(std::string_view bytes) {
  // A report that cannot be written has nowhere else to go.
  static_cast<void>(write_all(STDOUT_FILENO, bytes));
}

}  // namespace clacker::platform
