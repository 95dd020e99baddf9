// A disk that fills: a small tmpfs mounted in a mount namespace of the test process's own, so
// that nothing of it is seen outside the test and what it starts. Needs CAP_SYS_ADMIN; where
// that is missing, mount_small_disk says why, for the test to skip.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace clacker::fakes {

// Mounts a tmpfs of size_bytes at directory; empty when mounted, else why not.
inline std::string mount_small_disk(const std::string& directory, std::size_t size_bytes) {
  if (unshare(CLONE_NEWNS) != 0) {
    return std::string("no private mount namespace: ") + std::strerror(errno);
  }
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("mounts cannot be made private: ") + std::strerror(errno);
  }
  const std::string size = "size=" + std::to_string(size_bytes);
  if (mount("paper-test", directory.c_str(), "tmpfs", 0, size.c_str()) != 0) {
    return std::string("tmpfs cannot be mounted: ") + std::strerror(errno);
  }
  return {};
}

// Takes every byte the file system has left into a new file at path; false if it cannot be
// made.
inline bool fill_up(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::string block(4096, 'f');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  while (write(fd, block.data(), 1) > 0) {
  }
  close(fd);
  return true;
}

}  // namespace clacker::fakes
