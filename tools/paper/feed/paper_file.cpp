#include "paper/feed/paper_file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/io/shown_value.hpp"

namespace clacker::paper {
namespace {

bool disk_full(int error_code) {
  return error_code == ENOSPC || error_code == EDQUOT || error_code == EFBIG;
}

// Why a regular file takes no more: its disk, its owner's quota, or its own size.
std::string full_cause(int error_code) {
  switch (error_code) {
    case EDQUOT:
      return "the disk quota is used up";
    case EFBIG:
      return "the file is as large as it may be";
    case ENOSPC:
      return "the disk is full";
    default:
      return std::strerror(error_code);
  }
}

std::string bytes_of(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// Room on a disk as df shows it, in whole KB (rounded down) from 1 KB on.
std::string room_of(std::uint64_t bytes) {
  return bytes < 1024 ? bytes_of(bytes) : std::to_string(bytes / 1024) + " KB";
}

PaperKind kind_of(mode_t mode) {
  if (S_ISFIFO(mode)) return PaperKind::fifo;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return PaperKind::device;
  return PaperKind::regular_file;
}

// mountinfo writes blanks, tabs, newlines and backslashes in a path as octal escapes.
std::string unescaped(const std::string& field) {
  std::string text;
  for (std::size_t at = 0; at < field.size(); ++at) {
    if (field[at] == '\\' && at + 3 < field.size()) {
      const std::string digits = field.substr(at + 1, 3);
      if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        text += static_cast<char>(std::stoi(digits, nullptr, 8));
        at += 3;
        continue;
      }
    }
    text += field[at];
  }
  return text;
}

bool inside(const std::string& path, const std::string& mount_point) {
  if (mount_point == "/") return true;
  return path == mount_point || path.starts_with(mount_point + "/");
}

std::string parent_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Room that a write may take on the disk that holds fd, as the caller may use it.
std::uint64_t free_room(int fd) {
  struct statvfs disk {};
  if (fstatvfs(fd, &disk) != 0) return 0;
  const std::uint64_t blocks = geteuid() == 0 ? disk.f_bfree : disk.f_bavail;
  return blocks * disk.f_frsize;
}

// The refusal of a disk without room for the reserve.
std::string no_room_refusal(const std::string& path, int fd, int error_code) {
  const std::string shown = platform::shown_whole(path);
  const std::string disk = platform::shown_whole(disk_of(path));
  const std::string needed = room_of(kReserveNeeded);
  if (error_code == ENOSPC) {
    return shown + ": too little room: " + (disk.empty() ? "its disk" : "the disk " + disk) +
           " has " + room_of(free_room(fd)) + " free, and the printer needs " + needed + " there";
  }
  if (error_code == EDQUOT) {
    return shown + ": too little room: the disk quota on " + (disk.empty() ? "its disk" : disk) +
           " is used up, and the printer needs " + needed + " there";
  }
  return shown +
         ": no room can be reserved for what the printer takes: " + std::strerror(error_code);
}

}  // namespace

std::string disk_of(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) resolved = realpath(parent_of(path).c_str(), nullptr);
  if (resolved == nullptr) return {};
  const std::string real = resolved;
  free(resolved);
  struct stat found {};
  if (stat(real.c_str(), &found) != 0) return {};

  // The last of the mounts on the way that holds the file's file system is the one on top; a
  // file system that reports devices of its own (btrfs subvolumes) is found by its place alone.
  std::ifstream mounts("/proc/self/mountinfo");
  std::string by_device;
  std::string by_place;
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::string id, parent, numbers, root, point;
    if (!(fields >> id >> parent >> numbers >> root >> point)) continue;
    point = unescaped(point);
    if (!inside(real, point)) continue;
    unsigned device_major = 0;
    unsigned device_minor = 0;
    const bool same_device =
        std::sscanf(numbers.c_str(), "%u:%u", &device_major, &device_minor) == 2 &&
        makedev(device_major, device_minor) == found.st_dev;
    if (same_device && point.size() >= by_device.size()) by_device = point;
    if (point.size() >= by_place.size()) by_place = point;
  }
  return by_device.empty() ? by_place : by_device;
}

std::string paper_open_failure(const std::string& path, int error_code) {
  const std::string shown = platform::shown_whole(path);
  if (error_code != EROFS) return shown + ": " + std::strerror(error_code);
  const std::string disk = platform::shown_whole(disk_of(path));
  return shown + ": " + (disk.empty() ? std::string("the disk") : "the disk " + disk) +
         " is read-only";
}

int PaperFile::count_what_is_there() {
  char buffer[65536];
  for (;;) {
    const ssize_t got = pread(fd_, buffer, sizeof buffer, static_cast<off_t>(size_));
    if (got == 0) return 0;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    count(std::string_view(buffer, static_cast<std::size_t>(got)), false);
    size_ += static_cast<std::uint64_t>(got);
  }
}

std::unique_ptr<PaperFile> PaperFile::open(const std::string& path, std::string& refusal) {
  auto refuse = [&](int error_code) -> std::unique_ptr<PaperFile> {
    refusal = paper_open_failure(path, error_code);
    return nullptr;
  };

  // The flags follow what is there: a FIFO is opened without waiting for a reader (one that
  // nobody reads would hold every byte to itself), a device only for writing, a regular file
  // also for reading what it holds, and only what is not there yet is created. What is there
  // is looked at again once open, in case it changed in between.
  int fd = -1;
  bool created = false;
  struct stat opened {};
  for (int attempt = 0; fd < 0; ++attempt) {
    if (attempt == 3) return refuse(EAGAIN);
    struct stat found {};
    if (stat(path.c_str(), &found) != 0) {
      if (errno != ENOENT) return refuse(errno);
      fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0 && errno == EEXIST) continue;
      if (fd < 0) return refuse(errno);
      created = true;
    } else {
      const PaperKind expected = kind_of(found.st_mode);
      const int flags = expected == PaperKind::fifo     ? O_WRONLY | O_NONBLOCK
                        : expected == PaperKind::device ? O_WRONLY | O_APPEND | O_NOCTTY
                                                        : O_RDWR | O_APPEND;
      fd = ::open(path.c_str(), flags | O_CLOEXEC);
      if (fd < 0 && errno == ENXIO && expected == PaperKind::fifo) {
        refusal = platform::shown_whole(path) +
                  ": a FIFO that no program reads; start the program that reads it first";
        return nullptr;
      }
      if (fd < 0) return refuse(errno);
      if (fstat(fd, &opened) != 0 || kind_of(opened.st_mode) != expected) {
        ::close(fd);
        fd = -1;
        continue;
      }
      // A slow reader holds the printer back as a slow printer would.
      if (expected == PaperKind::fifo) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
  }
  if (created && fstat(fd, &opened) != 0) {
    const int error_code = errno;
    ::close(fd);
    unlink(path.c_str());
    return refuse(error_code);
  }

  std::unique_ptr<PaperFile> paper(new PaperFile(fd, kind_of(opened.st_mode)));
  if (paper->kind_ == PaperKind::regular_file) {
    if (const int error_code = paper->count_what_is_there(); error_code != 0) {
      return refuse(error_code);
    }
  }
  paper->reserved_end_ = paper->size_;
  paper->size_at_open_ = paper->size_;
  if (const int error_code = paper->renew(); error_code != 0) {
    refusal = no_room_refusal(path, fd, error_code);
    // What this run made for nothing goes again; a file that was there stays as it was.
    if (created) unlink(path.c_str());
    return nullptr;
  }
  return paper;
}

int PaperFile::reader() const {
  return fcntl(fd_, F_DUPFD_CLOEXEC, 0);
}

PaperFile::~PaperFile() {
  const int error_code = errno;
  close();
  errno = error_code;
}

int PaperFile::renew() {
  if (!reserving_) return 0;
  int error_code = 0;
  do {
    error_code = fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(size_),
                           static_cast<off_t>(kReserveNeeded)) == 0
                     ? 0
                     : errno;
  } while (error_code == EINTR);
  if (error_code == 0) {
    reserved_end_ = size_ + kReserveNeeded;
    full_ = false;
    return 0;
  }
  if (error_code == EOPNOTSUPP || error_code == ENOSYS || error_code == ENODEV) {
    reserving_ = false;  // nothing to reserve with: each write says for itself
    return 0;
  }
  full_ = true;
  full_error_ = error_code;
  return error_code;
}

std::uint64_t PaperFile::room() {
  if (write_error_ != 0) return 0;  // a byte taken now would be lost: the writer is held instead
  if (!reserving_) return UINT64_MAX;
  const std::uint64_t ahead = reserved_end_ > size_ ? reserved_end_ - size_ : 0;
  if (full_ || ahead < kPtyHoldsAtMost + kReserveAhead / 2) renew();
  const std::uint64_t now_ahead = reserved_end_ > size_ ? reserved_end_ - size_ : 0;
  return now_ahead > kPtyHoldsAtMost ? now_ahead - kPtyHoldsAtMost : 0;
}

platform::VirtualPaper PaperFile::state() {
  if (write_error_ != 0) {
    return disk_full(write_error_) ? platform::VirtualPaper::out : platform::VirtualPaper::failed;
  }
  if (room() > 0) return platform::VirtualPaper::ready;
  return disk_full(full_error_) ? platform::VirtualPaper::out : platform::VirtualPaper::failed;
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
      if (disk_full(write_error_)) {
        full_ = true;
        full_error_ = write_error_;
      }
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
    const int error_code = paper.write_error();
    std::string cause = std::strerror(error_code);
    if (paper.kind() == PaperKind::regular_file && disk_full(error_code)) {
      cause = full_cause(error_code);
    } else if (paper.kind() == PaperKind::fifo && error_code == EPIPE) {
      cause = "its reader has gone";
    }
    const std::string lines = paper.first_missing_line() == paper.last_missing_line()
                                  ? "of line " + std::to_string(paper.first_missing_line())
                                  : "of lines " + std::to_string(paper.first_missing_line()) +
                                        " to " + std::to_string(paper.last_missing_line());
    // Bytes a FIFO or a device did not take are not kept anywhere: they never reached it.
    const std::string fate = paper.kind() == PaperKind::regular_file
                                 ? (paper.missing_bytes() == 1 ? " is not in it" : " are not in it")
                                 : " did not reach it";
    return path + ": " + cause + ": " + bytes_of(paper.missing_bytes()) + " " + lines + fate;
  }
  if (!paper.full()) return {};
  const std::string where =
      paper.bytes_into_line() == 0
          ? "up to the end of line " + std::to_string(paper.current_line() - 1)
          : "up to byte " + std::to_string(paper.bytes_into_line()) + " of line " +
                std::to_string(paper.current_line());
  return path + ": " + full_cause(paper.full_error()) + ": every byte received is in it, " + where +
         "; no more was taken";
}

std::string paper_whole_note(const PaperFile& paper, const std::string& path) {
  return path + (paper.kind() == PaperKind::regular_file ? ": every byte received is in it"
                                                         : ": every byte received reached it");
}

}  // namespace clacker::paper
