// The paper that earlier runs printed, as the paper file held it when this run opened it: read
// back piece by piece by the thread that draws it, so that a long paper is never held whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace clacker::paper {

class PaperSoFar {
 public:
  static constexpr std::size_t kPieceBytes = 64 * 1024;

  PaperSoFar() = default;  // nothing printed before
  // The first size bytes of the file open on fd, which it takes (and closes).
  PaperSoFar(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  // The same bytes in an anonymous file of their own (for a caller that has them in memory).
  static PaperSoFar of(std::string_view bytes);
  ~PaperSoFar();
  PaperSoFar(PaperSoFar&& other) noexcept;
  PaperSoFar& operator=(PaperSoFar&& other) noexcept;
  PaperSoFar(const PaperSoFar&) = delete;
  PaperSoFar& operator=(const PaperSoFar&) = delete;

  std::uint64_t size() const { return size_; }

  // Replaces piece with the next bytes, at most kPieceBytes; empty once all are read. Throws
  // std::system_error when the file cannot be read.
  void next(std::string& piece);

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::uint64_t at_ = 0;
};

}  // namespace clacker::paper
