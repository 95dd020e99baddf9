/*
 * Reads in pieces until the end, since files in /proc commonly report a size of zero.
 */
#include "platform/io/read_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace clacker::platform {

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // An error ends the loop like the end does: what was read before it is still returned.
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

std::string read_small_file(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text = read_all(fd);
  close(fd);
  return text;
}

}  // namespace clacker::platform
