// One virtual printer per paper file: two runs appending to one file would mix their lines and
// each draw only its own. A run holds an exclusive flock on its paper file from before the file
// is read until its end; the kernel lets go however the run ends, SIGKILL included. Only a
// regular file is locked: a FIFO or a device (/dev/null) is nobody's paper to keep.
#pragma once

#include <memory>
#include <string>

namespace clacker::paper {

class PaperLock {
 public:
  // Takes the lock on the paper file at path (made empty when it does not exist yet, as the run
  // would make it). nullptr with refusal set when another process holds it (naming that process)
  // or the file cannot be opened. A file system without locks runs unlocked.
  static std::unique_ptr<PaperLock> take(const std::string& path, std::string& refusal);
  ~PaperLock();
  // A run refused after the lock removes the file that the lock made, if it is still empty.
  void give_back_if_unused();
  PaperLock(const PaperLock&) = delete;
  PaperLock& operator=(const PaperLock&) = delete;

 private:
  explicit PaperLock(int fd) : fd_(fd) {}
  int fd_;             // -1 for a file that is not locked
  bool made_ = false;  // the file was made for the lock
  std::string path_;
};

}  // namespace clacker::paper
