/*
 * Collects what is written to a raw pseudo-terminal's slave in received_. The constructor prepares
 * both ends before it starts the reader thread, which calls read_waiting when the master is
 * readable. bytes() makes the same call on the caller's thread, so it need not wait for the
 * reader's turn.
 */
#include "harness/pty_printer.hpp"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>

#include "harness/system_error.hpp"

namespace e2e {

PtyPrinter::PtyPrinter() {
  if (openpty(&master_fd_, &slave_fd_, nullptr, nullptr, nullptr) != 0)
    throw_system_error("openpty");
  fcntl(master_fd_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_fd_, F_SETFD, FD_CLOEXEC);
  // read_waiting reads until nothing is left; a blocking master would hold it there with
  // read_mutex_ locked.
  fcntl(master_fd_, F_SETFL, fcntl(master_fd_, F_GETFL) | O_NONBLOCK);
  struct termios raw {};
  if (tcgetattr(slave_fd_, &raw) != 0) throw_system_error("tcgetattr");
  cfmakeraw(&raw);
  if (tcsetattr(slave_fd_, TCSANOW, &raw) != 0) throw_system_error("tcsetattr");
  const char* name = ptsname(master_fd_);
  if (name == nullptr) throw_system_error("ptsname");
  path_ = name;
  reader_ = std::make_unique<ReaderThread>(
      [this] { return reading_ ? std::vector<int>{master_fd_} : std::vector<int>{}; },
      [this](int) { read_waiting(); });
}

void PtyPrinter::read_waiting() {
  std::lock_guard lock(read_mutex_);
  // A poll begun before stop_reading can still lead here, and so can bytes().
  if (!reading_) return;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t count = read(master_fd_, buffer.data(), buffer.size());
    if (count <= 0) return;
    received_.append(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
  }
}

std::string PtyPrinter::bytes() {
  read_waiting();
  return received_.bytes();
}

PtyPrinter::~PtyPrinter() {
  // Joins the thread first, so that it cannot poll or read a closed descriptor.
  reader_.reset();
  close(master_fd_);
  close(slave_fd_);
}

void PtyPrinter::stop() {
  if (tcflow(slave_fd_, TCOOFF) != 0) throw_system_error("tcflow TCOOFF");
}

void PtyPrinter::resume() {
  if (tcflow(slave_fd_, TCOON) != 0) throw_system_error("tcflow TCOON");
}

}  // namespace e2e
