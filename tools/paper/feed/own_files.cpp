/*
 * Guards two output names against what already stands there, and makes and removes the path file.
 * The refusal checks only look, using lstat so that a link counts as itself. PathFile does not
 * rely on them: publish() links a finished temporary file to the name and records its identity,
 * which remove() compares before unlinking.
 */
#include "paper/feed/own_files.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "paper/pdf/leftovers.hpp"
#include "platform/io/shown_value.hpp"
#include "platform/io/write_all.hpp"

namespace clacker::paper {
namespace {

std::string kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISREG(mode)) return "a regular file";
  return "a special file";
}

}  // namespace

std::optional<std::string> pdf_path_refusal(const std::string& path) {
  struct stat found {};
  // The PDF is renamed into place, which would replace a link or a node rather than write into it.
  if (lstat(path.c_str(), &found) != 0 || S_ISREG(found.st_mode)) return std::nullopt;
  return platform::shown_whole(path) + ": " + kind_of(found.st_mode) +
         ", not a regular file; --pdf writes only a PDF file there";
}

std::optional<std::string> path_file_refusal(const std::string& path) {
  struct stat found {};
  if (lstat(path.c_str(), &found) != 0) return std::nullopt;
  return platform::shown_whole(path) + ": exists already (" + kind_of(found.st_mode) +
         "); --path-file takes only a free name, since it makes the file and removes it at the "
         "end";
}

int PathFile::publish(std::string_view text) {
  std::string aside = temporary_pattern_beside(path_);
  const int fd = mkostemp(aside.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  // mkostemp creates the file with mode 0600; fchmod opens it to other readers whatever the umask
  // is.
  int error = fchmod(fd, 0644) == 0 ? 0 : errno;
  if (error == 0) error = platform::write_all(fd, text);
  struct stat made {};
  // The link made below shares this inode, so the device and inode recorded here also identify the
  // file under path_.
  if (error == 0 && fstat(fd, &made) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  // Unlike rename, link fails with EEXIST when the name has been taken since the check.
  if (error == 0 && link(aside.c_str(), path_.c_str()) != 0) error = errno;
  unlink(aside.c_str());
  if (error != 0) return error;
  published_ = true;
  device_ = made.st_dev;
  inode_ = made.st_ino;
  return 0;
}

void PathFile::remove() {
  if (!published_) return;
  // Cleared first, so the destructor's call after an explicit one does nothing.
  published_ = false;
  struct stat now {};
  if (lstat(path_.c_str(), &now) == 0 && now.st_dev == device_ && now.st_ino == inode_) {
    unlink(path_.c_str());
  }
}

}  // namespace clacker::paper
