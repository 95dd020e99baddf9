// The paper file: every byte the printer receives, appended as it came. It is a regular file
// (created when missing), a FIFO that a program reads, or a device; each is named as what it is.
//
// On a regular file, room for what comes next is reserved ahead on the disk (beyond the end of
// the file, so that the file holds exactly the bytes received), and bytes are taken from the
// printer only while the reserve holds them and all that the pseudo-terminal can still hold
// besides: so when the disk fills, the printer stops taking bytes while every byte the
// typewriter has handed over still fits, and a line that the typewriter shows as printed is
// always whole in the file. A disk without room for the reserve is refused at open.
//
// Where the file system reserves nothing (fallocate unsupported), and into a FIFO or a device,
// bytes are written as they come and a write that fails is counted, line by line, so that the
// end can say what is missing; no byte is taken after that.
#pragma once

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/printer/virtual_printer_status.hpp"

namespace clacker::paper {

// More than a pseudo-terminal holds on its way from writer to reader (some 20 KB on Linux 6
// and 7; a test keeps this true).
inline constexpr std::uint64_t kPtyHoldsAtMost = 64 * 1024;
// What is reserved beyond the pseudo-terminal's share: the bytes taken between two renewals.
inline constexpr std::uint64_t kReserveAhead = 32 * 1024;
// What a regular paper file needs free on its disk to be opened at all.
inline constexpr std::uint64_t kReserveNeeded = kPtyHoldsAtMost + kReserveAhead;

enum class PaperKind { regular_file, fifo, device };

class PaperFile {
 public:
  // Opens path for appending (creating a regular file when nothing is there) and reserves the
  // room ahead. nullptr with refusal set to one line, without the program's name, when it
  // cannot be opened or read, when it is a FIFO that no program reads, or when its disk has no
  // room for the reserve (a file made for it is then removed again). The bytes a regular file
  // already holds are read once, piece by piece, to count its lines.
  static std::unique_ptr<PaperFile> open(const std::string& path, std::string& refusal);
  ~PaperFile();  // close() if not yet closed
  PaperFile(const PaperFile&) = delete;
  PaperFile& operator=(const PaperFile&) = delete;

  // How many bytes may be taken from the printer now (renewing the reserve when it runs low);
  // 0 while the disk has no room to reserve, and for good once a write has failed.
  std::uint64_t room();
  // What the typewriter is to be told: ready while room() is not 0, else out, or failed after
  // a write that failed for another cause than a full disk or device.
  platform::VirtualPaper state();
  // Appends bytes; what cannot be written is counted as missing, never retried.
  void append(std::string_view bytes);
  // Gives back the reserve beyond the end and closes; 0 or the errno of the failing call.
  int close();

  PaperKind kind() const { return kind_; }
  // True while the disk has no room: the reserve could not be renewed, or a write found none.
  bool full() const { return full_; }
  std::uint64_t missing_bytes() const { return missing_bytes_; }
  // The file's line (1 = the first; lines end with a line feed) where the first missing byte,
  // the last missing byte, and the next byte to come belong.
  std::uint64_t first_missing_line() const { return first_missing_line_; }
  std::uint64_t last_missing_line() const { return last_missing_line_; }
  std::uint64_t current_line() const { return line_; }
  std::uint64_t size() const { return size_; }  // the bytes in the file
  std::uint64_t bytes_into_line() const { return column_; }
  int write_error() const { return write_error_; }
  // The errno that said the disk is full (ENOSPC, EDQUOT or EFBIG) while full().
  int full_error() const { return full_error_; }
  bool reserving() const { return reserving_; }

  // The bytes that a regular file held when it was opened (earlier runs' paper).
  std::uint64_t size_at_open() const { return size_at_open_; }
  // A descriptor of its own for reading those bytes back, or -1 with errno set; the caller
  // closes it.
  int reader() const;

 private:
  PaperFile(int fd, PaperKind kind)
      : fd_(fd), kind_(kind), reserving_(kind == PaperKind::regular_file) {}
  // 0 when the reserve stands (or nothing reserves), else the errno of fallocate.
  int renew();
  void count(std::string_view bytes, bool missing);
  // The lines already in a regular file, so that a missing byte is named by its line in the
  // file; 0, or the error of the read that failed.
  int count_what_is_there();

  int fd_;
  PaperKind kind_;
  std::uint64_t size_ = 0;
  std::uint64_t size_at_open_ = 0;
  std::uint64_t reserved_end_ = 0;  // the disk holds room up to here
  bool reserving_;
  bool full_ = false;
  std::uint64_t line_ = 1;
  std::uint64_t column_ = 0;  // bytes of the current line so far
  std::uint64_t missing_bytes_ = 0;
  std::uint64_t first_missing_line_ = 0;
  std::uint64_t last_missing_line_ = 0;
  int write_error_ = 0;
  int full_error_ = ENOSPC;
};

// After the end: what became of the paper file, on one line without the program's name, or
// empty when there is nothing to tell.
std::string paper_file_report(const PaperFile& paper, const std::string& path);
// That every byte received went to the paper, for when something else (the PDF) failed.
std::string paper_whole_note(const PaperFile& paper, const std::string& path);

// Why the paper file at path cannot be opened, on one line without the program's name: the
// errno's text, and for a read-only disk that disk.
std::string paper_open_failure(const std::string& path, int error_code);

// The mount point of the file system that holds path (or, when it does not exist, its
// directory), as /proc/self/mountinfo names it; empty when it cannot be found.
std::string disk_of(const std::string& path);

}  // namespace clacker::paper
