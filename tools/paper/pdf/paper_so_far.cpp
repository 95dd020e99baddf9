/*
 * Reads a file of known length in pieces through a descriptor that the object owns and closes. A
 * caller repeats next() until the piece comes back empty; a moved-from object has no descriptor
 * and size 0, so it yields nothing.
 */
#include "paper/pdf/paper_so_far.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/io/write_all.hpp"

namespace clacker::paper {

PaperSoFar PaperSoFar::of(std::string_view bytes) {
  const int fd = memfd_create("paper so far", MFD_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "memfd_create");
  // Owns fd from here on, so the throw below still closes it.
  PaperSoFar paper(fd, bytes.size());
  if (const int error = platform::write_all(fd, bytes); error != 0) {
    throw std::system_error(error, std::generic_category(), "the paper so far");
  }
  return paper;
}

PaperSoFar::~PaperSoFar() {
  if (fd_ >= 0) close(fd_);
}

PaperSoFar::PaperSoFar(PaperSoFar&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      size_(std::exchange(other.size_, 0)),
      at_(std::exchange(other.at_, 0)) {}

PaperSoFar& PaperSoFar::operator=(PaperSoFar&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = std::exchange(other.size_, 0);
    at_ = std::exchange(other.at_, 0);
  }
  return *this;
}

void PaperSoFar::next(std::string& piece) {
  piece.clear();
  // With 100000 bytes the calls ask for 65536, then 34464, then 0.
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(kPieceBytes, size_ - at_));
  if (wanted == 0) return;
  piece.resize(wanted);
  for (;;) {
    // Reads at at_, not at the descriptor's own offset, which of() leaves at the end after
    // writing.
    const ssize_t got = pread(fd_, piece.data(), wanted, static_cast<off_t>(at_));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw std::system_error(errno, std::generic_category(), "the paper file");
    // A file cut short since it was opened ends here.
    piece.resize(static_cast<std::size_t>(got));
    // A short read advances only by what came.
    at_ = got == 0 ? size_ : at_ + static_cast<std::uint64_t>(got);
    return;
  }
}

}  // namespace clacker::paper
