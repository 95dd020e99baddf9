#include "platform/host/standard_streams.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/io/write_all.hpp"

namespace clacker::platform {

void fill_closed_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open takes the lowest free descriptor, which is this one.
    const int opened = open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) close(opened);
  }
}

StandardInput::StandardInput(int redraw_fd) : redraw_fd_(redraw_fd) {}

console::TakenByte StandardInput::read_byte() {
  using console::InputOutcome;
  for (;;) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {redraw_fd_, POLLIN, 0}};
    const nfds_t count = redraw_fd_ >= 0 ? 2 : 1;
    if (poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      return {InputOutcome::no_more_input, 0};
    }
    if (count == 2 && (fds[1].revents & POLLIN) != 0) return {InputOutcome::redraw_wanted, 0};
    if (fds[0].revents == 0) continue;
    unsigned char byte = 0;
    const ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got == 1) return {InputOutcome::key, byte};
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return {InputOutcome::no_more_input, 0};  // the end, or input that can no longer be read
  }
}

void StandardOutput::write_bytes(std::string_view bytes) {
  // Redirected output that the system refuses is ignored.
  static_cast<void>(write_all(STDOUT_FILENO, bytes));
}

}  // namespace clacker::platform
