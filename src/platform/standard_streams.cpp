#include "platform/standard_streams.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/signals.hpp"
#include "platform/write_all.hpp"

namespace clacker::platform {

void fill_closed_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open takes the lowest free descriptor, which is this one.
    const int opened = open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) close(opened);
  }
}

StandardInput::StandardInput(std::function<void()> on_redraw) : on_redraw_(std::move(on_redraw)) {}

std::optional<std::uint8_t> StandardInput::read_byte() {
  for (;;) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {redraw_wakeup_fd(), POLLIN, 0}};
    const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
    if (poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (count == 2 && (fds[1].revents & POLLIN) != 0 && on_redraw_) on_redraw_();
    if (fds[0].revents == 0) continue;
    unsigned char byte = 0;
    const ssize_t n = read(STDIN_FILENO, &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return std::nullopt;  // the end of the input, or input that can no longer be read
  }
}

void StandardOutput::write_bytes(std::string_view bytes) {
  // Redirected output that the system refuses is ignored.
  static_cast<void>(write_all(STDOUT_FILENO, bytes));
}

}  // namespace clacker::platform
