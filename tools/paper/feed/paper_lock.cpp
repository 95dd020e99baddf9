#include "paper/feed/paper_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/io/lock_holder.hpp"
#include "platform/io/shown_value.hpp"

namespace clacker::paper {

std::unique_ptr<PaperLock> PaperLock::take(const std::string& path, std::string& refusal) {
  const std::string shown = platform::shown_whole(path);
  struct stat found {};
  if (stat(path.c_str(), &found) == 0 && !S_ISREG(found.st_mode)) {
    return std::unique_ptr<PaperLock>(new PaperLock(-1));
  }
  // Read-only is enough for the lock; O_NONBLOCK keeps a FIFO put there meanwhile from waiting.
  const int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  if (fd < 0) {
    refusal = shown + ": " + std::strerror(errno);
    return nullptr;
  }
  if (fstat(fd, &found) != 0 || !S_ISREG(found.st_mode)) {
    close(fd);
    return std::unique_ptr<PaperLock>(new PaperLock(-1));
  }
  int locked = 0;
  do {
    locked = flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0 && errno == EWOULDBLOCK) {
    const std::optional<platform::HoldingProcess> holder =
        platform::lock_holder(found.st_dev, found.st_ino);
    refusal = shown + ": in use by " + (holder ? holder->shown() : "another program") +
              "; one clacker-paper prints on a paper file at a time";
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<PaperLock>(new PaperLock(fd));
}

PaperLock::~PaperLock() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace clacker::paper
