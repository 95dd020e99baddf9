#include "paper/feed/paper_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "paper/feed/paper_file.hpp"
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
  // Whether this run made the file is kept, so that a run refused later gives it back.
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0644);
  const bool made = fd >= 0;
  if (fd < 0 && errno == EEXIST) fd = open(path.c_str(), kFlags | O_CREAT, 0644);
  if (fd < 0) {
    refusal = paper_open_failure(path, errno);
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
  std::unique_ptr<PaperLock> lock(new PaperLock(fd));
  lock->made_ = made;
  lock->path_ = path;
  return lock;
}

void PaperLock::give_back_if_unused() {
  if (fd_ < 0 || !made_) return;
  struct stat held {};
  struct stat named {};
  // Only the very file it made, and only while nothing is in it.
  if (fstat(fd_, &held) == 0 && held.st_size == 0 && stat(path_.c_str(), &named) == 0 &&
      named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
    unlink(path_.c_str());
  }
  made_ = false;
}

PaperLock::~PaperLock() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace clacker::paper
