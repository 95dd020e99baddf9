#include "paper/feed/paper_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace clacker::paper {
namespace {

bool disk_full(int error_code) {
  return error_code == ENOSPC || error_code == EDQUOT || error_code == EFBIG;
}

std::string bytes_of(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

}  // namespace

std::unique_ptr<PaperFile> PaperFile::open(const std::string& path, std::string* held) {
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  std::unique_ptr<PaperFile> paper(new PaperFile(fd));
  // The lines already there, so that a missing byte is named by its line in the file. A device
  // (/dev/null, /dev/full) holds none.
  struct stat found {};
  if (fstat(fd, &found) != 0) return nullptr;
  char buffer[65536];
  while (S_ISREG(found.st_mode)) {
    const ssize_t got = pread(fd, buffer, sizeof buffer, static_cast<off_t>(paper->size_));
    if (got == 0) break;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return nullptr;  // errno is pread's; the destructor keeps it
    const std::string_view bytes(buffer, static_cast<std::size_t>(got));
    paper->count(bytes, false);
    if (held != nullptr) held->append(bytes);
    paper->size_ += static_cast<std::uint64_t>(got);
  }
  paper->reserved_end_ = paper->size_;
  paper->renew();
  return paper;
}

PaperFile::~PaperFile() {
  const int error_code = errno;
  close();
  errno = error_code;
}

bool PaperFile::renew() {
  if (!reserving_) return true;
  const std::uint64_t wanted = kPtyHoldsAtMost + kReserveAhead;
  int error_code = 0;
  do {
    error_code = fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(size_),
                           static_cast<off_t>(wanted)) == 0
                     ? 0
                     : errno;
  } while (error_code == EINTR);
  if (error_code == 0) {
    reserved_end_ = size_ + wanted;
    full_ = false;
    return true;
  }
  if (error_code == EOPNOTSUPP || error_code == ENOSYS || error_code == ENODEV) {
    reserving_ = false;  // nothing to reserve with: each write says for itself
    return true;
  }
  full_ = true;
  return false;
}

std::uint64_t PaperFile::room() {
  if (write_error_ != 0) return 0;  // a byte taken now would be lost: the writer is held instead
  if (!reserving_) return UINT64_MAX;
  const std::uint64_t ahead = reserved_end_ > size_ ? reserved_end_ - size_ : 0;
  if (full_ || ahead < kPtyHoldsAtMost + kReserveAhead / 2) renew();
  const std::uint64_t now_ahead = reserved_end_ > size_ ? reserved_end_ - size_ : 0;
  return now_ahead > kPtyHoldsAtMost ? now_ahead - kPtyHoldsAtMost : 0;
}

void PaperFile::count(std::string_view bytes, bool missing) {
  for (const char byte : bytes) {
    if (missing) {
      if (missing_bytes_ == 0) first_missing_line_ = line_;
      last_missing_line_ = line_;
      ++missing_bytes_;
    }
    if (byte == '\n') {
      ++line_;
      column_ = 0;
    } else {
      ++column_;
    }
  }
}

void PaperFile::append(std::string_view bytes) {
  while (!bytes.empty()) {
    if (write_error_ != 0 || fd_ < 0) {
      count(bytes, true);
      return;
    }
    const ssize_t written = write(fd_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      write_error_ = written < 0 ? errno : EIO;
      full_ = full_ || disk_full(write_error_);
      continue;
    }
    const auto taken = static_cast<std::size_t>(written);
    count(bytes.substr(0, taken), false);
    size_ += taken;
    bytes.remove_prefix(taken);
  }
}

int PaperFile::close() {
  if (fd_ < 0) return 0;
  int error_code = 0;
  // The reserve beyond the end goes back to the disk; the bytes stay as they are.
  struct stat now {};
  if (reserving_ && fstat(fd_, &now) == 0 && ftruncate(fd_, now.st_size) != 0) error_code = errno;
  if (::close(fd_) != 0 && error_code == 0) error_code = errno;
  fd_ = -1;
  return error_code;
}

std::string paper_file_report(const PaperFile& paper, const std::string& path) {
  if (paper.missing_bytes() > 0) {
    const std::string cause =
        disk_full(paper.write_error()) ? "the disk is full" : std::strerror(paper.write_error());
    std::string lines = paper.first_missing_line() == paper.last_missing_line()
                            ? "of line " + std::to_string(paper.first_missing_line())
                            : "of lines " + std::to_string(paper.first_missing_line()) + " to " +
                                  std::to_string(paper.last_missing_line());
    return path + ": " + cause + ": " + bytes_of(paper.missing_bytes()) + " " + lines +
           (paper.missing_bytes() == 1 ? " is" : " are") + " not in it";
  }
  if (!paper.full()) return {};
  const std::string where =
      paper.bytes_into_line() == 0
          ? "up to the end of line " + std::to_string(paper.current_line() - 1)
          : "up to byte " + std::to_string(paper.bytes_into_line()) + " of line " +
                std::to_string(paper.current_line());
  return path + ": the disk is full: every byte received is in it, " + where +
         "; no more was taken";
}

}  // namespace clacker::paper
