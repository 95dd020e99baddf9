// A disk that fills: a small tmpfs mounted on a directory of the test's own for the life of a
// SmallDisk. It goes into a mount namespace of the test process's own where one can be made, so
// that nothing of it is seen outside the test and what it starts; where not, it is mounted
// plainly and unmounted again when the SmallDisk goes. Needs CAP_SYS_ADMIN; where mounting is
// impossible, why_not() says why, for the test to skip.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace clacker::fakes {

class SmallDisk {
 public:
  SmallDisk(const std::string& directory, std::size_t size_bytes) : directory_(directory) {
    // Once private, the process's mounts stay its own: later disks need no namespace of their
    // own. unshare refuses a process that already runs threads; a plain mount is left then.
    static const bool private_mounts =
        unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    const std::string size = "size=" + std::to_string(size_bytes);
    if (mount("paper-test", directory_.c_str(), "tmpfs", 0, size.c_str()) != 0) {
      why_not_ = std::string("tmpfs cannot be mounted: ") + std::strerror(errno);
      return;
    }
    static_cast<void>(private_mounts);
    mounted_ = true;
  }
  ~SmallDisk() {
    if (mounted_) umount2(directory_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  // Empty when the disk is there.
  const std::string& why_not() const { return why_not_; }
  // Makes the disk read-only, what is on it kept; false if that cannot be done.
  bool make_read_only() {
    return mounted_ &&
           mount(nullptr, directory_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  std::string directory_;
  std::string why_not_;
  bool mounted_ = false;
};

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
