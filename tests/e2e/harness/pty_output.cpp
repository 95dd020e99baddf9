/*
 * Empties the master in chunks of up to 16384 bytes, each going to the log and then the terminal.
 */
#include "harness/pty_output.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

namespace e2e {

bool read_pty_output(int master_fd, std::string& log, Terminal& terminal) {
  bool any = false;
  std::array<char, 16384> buffer{};
  for (;;) {
    const ssize_t count = read(master_fd, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    // Besides an empty master (EAGAIN), end of file or another error stops the loop without a
    // report.
    if (count <= 0) break;
    const std::string_view bytes(buffer.data(), static_cast<std::size_t>(count));
    log.append(bytes);
    terminal.feed(bytes);
    any = true;
  }
  return any;
}

}  // namespace e2e
