// The host as the frame sees it on Linux: which standard streams are the console (the
// controlling terminal), the terminal's signal keys as the break checking, the keyboard flush.
#pragma once

#include <functional>
#include <string_view>

#include "platform/host/signal_keys.hpp"
#include "ports/host_port.hpp"

namespace clacker::platform {

class LinuxHost : public frame::HostPort {
 public:
  // terminal_fd: the controlling terminal, -1 when there is none. discard_keys empties the
  // type-ahead buffer.
  LinuxHost(int terminal_fd, SignalKeys& signal_keys, std::function<void()> discard_keys);

  bool standard_output_is_console() override;
  bool standard_input_is_console() override;
  void switch_break_checking_off() override;
  void restore_break_checking() override;
  void discard_keystrokes() override;
  void write_standard_output(std::string_view bytes) override;

 private:
  bool is_console(int fd) const;

  int terminal_fd_ = -1;
  SignalKeys& signal_keys_;
  std::function<void()> discard_keys_;
};

}  // namespace clacker::platform
