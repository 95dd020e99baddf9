#include "paper/pdf_writer.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <exception>
#include <utility>

#include "platform/write_all.hpp"

namespace clacker::paper {

std::string aside_template(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return directory + "/." + name + ".XXXXXX";
}

PdfWriter::PdfWriter(std::string path, PdfOptions options)
    : path_(std::move(path)), options_(std::move(options)), join_(options_.title) {}

PdfWriter::~PdfWriter() {
  if (fd_ >= 0) close(fd_);
  if (!aside_.empty()) unlink(aside_.c_str());
}

std::string PdfWriter::failed(int error) const {
  return path_ + ": " + std::strerror(error);
}

std::string PdfWriter::add_finished(const Page& page) {
  const PagePdf drawn = drawer_.draw_single_page_pdf(page, options_);
  if (drawn.bytes.empty()) return path_ + ": " + drawn.failure;
  try {
    unwritten_ += join_.freeze(std::span(&drawn.bytes, 1));
  } catch (const std::exception& error) {
    return path_ + ": " + error.what();
  }
  return {};
}

std::string PdfWriter::publish(const Page* current) {
  if (!ready()) return path_ + ": " + failure();
  std::string tail;
  if (current != nullptr) {
    const PagePdf drawn = drawer_.draw_single_page_pdf(*current, options_);
    if (drawn.bytes.empty()) return path_ + ": " + drawn.failure;
    try {
      tail = join_.tail(&drawn.bytes);
    } catch (const std::exception& error) {
      return path_ + ": " + error.what();
    }
  }
  if (fd_ < 0 && unwritten_.empty() && tail.empty()) return {};  // no page to show yet
  if (std::string failure = write(tail); !failure.empty()) return failure;
  if (!aside_.empty()) {
    if (rename(aside_.c_str(), path_.c_str()) != 0) return failed(errno);
    aside_.clear();
  }
  return {};
}

std::string PdfWriter::write_finished() {
  const bool in_place = fd_ >= 0 && aside_.empty();
  if (in_place || unwritten_.empty()) return {};  // they go with the next version
  return write({});
}

// A new file beside the path, holding the frozen bytes already on disk.
std::string PdfWriter::start_file() {
  std::string aside = aside_template(path_);
  const int fd = mkostemp(aside.data(), O_CLOEXEC);
  if (fd < 0) return failed(errno);
  fchmod(fd, 0644);
  std::array<char, 65536> buffer{};
  int error = 0;
  for (off_t at = 0; at < on_disk_ && error == 0;) {
    const ssize_t got = pread(fd_, buffer.data(), buffer.size(), at);
    if (got <= 0) {
      error = got < 0 ? errno : EIO;
    } else {
      error =
          platform::write_all(fd, std::string_view(buffer.data(), static_cast<std::size_t>(got)));
      at += got;
    }
  }
  struct stat made {};
  if (error == 0 && fstat(fd, &made) != 0) error = errno;
  if (error != 0) {
    close(fd);
    unlink(aside.c_str());
    return failed(error);
  }
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  aside_ = std::move(aside);
  device_ = made.st_dev;
  inode_ = made.st_ino;
  return {};
}

// The file the path names, open for writing, if it is still the one written before; else -1.
int PdfWriter::open_named() const {
  const int fd = open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  struct stat named {};
  if (fd >= 0 && fstat(fd, &named) == 0 && named.st_dev == device_ && named.st_ino == inode_) {
    return fd;
  }
  if (fd >= 0) close(fd);
  return -1;
}

std::string PdfWriter::write(const std::string& tail) {
  // A version in place is written through the path and closed, so that a viewer watching the
  // file sees it done and reloads.
  int named = -1;
  if (fd_ >= 0 && aside_.empty()) {
    named = open_named();
    if (named < 0) {
      if (std::string failure = start_file(); !failure.empty()) return failure;
    }
  }
  if (fd_ < 0) {
    if (std::string failure = start_file(); !failure.empty()) return failure;
  }
  const int fd = named >= 0 ? named : fd_;
  std::string failure = write_at_end(fd, tail);
  if (named >= 0 && close(named) != 0 && failure.empty()) failure = failed(errno);
  return failure;
}

std::string PdfWriter::write_at_end(int fd, const std::string& tail) {
  const std::string bytes = unwritten_ + tail;
  const off_t end = on_disk_ + static_cast<off_t>(bytes.size());
  // Room first, so that a full disk or a size limit fails before the last version is touched.
  if (!bytes.empty() &&
      fallocate(fd, FALLOC_FL_KEEP_SIZE, on_disk_, static_cast<off_t>(bytes.size())) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS) {
    return failed(errno);
  }
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<rlim_t>(end) > limit.rlim_cur) {
    return failed(EFBIG);
  }
  int error = lseek(fd, on_disk_, SEEK_SET) < 0 ? errno : platform::write_all(fd, bytes);
  if (error == 0 && ftruncate(fd, end) != 0) error = errno;
  if (error != 0) {
    // What is left is the frozen pages, a whole PDF of its own.
    static_cast<void>(!ftruncate(fd, on_disk_));
    return failed(error);
  }
  on_disk_ += static_cast<off_t>(unwritten_.size());
  unwritten_.clear();
  return {};
}

}  // namespace clacker::paper
