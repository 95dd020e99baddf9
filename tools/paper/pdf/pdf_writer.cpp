#include "paper/pdf/pdf_writer.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "paper/pdf/leftovers.hpp"
#include "platform/io/write_all.hpp"

namespace clacker::paper {

PdfWriter::PdfWriter(std::string path, PdfOptions options)
    : path_(std::move(path)),
      options_(std::move(options)),
      join_(options_.title, options_.media.name) {}

PdfWriter::~PdfWriter() {
  for (const Copy& copy : copies_) {
    if (copy.fd < 0) continue;
    close(copy.fd);
    unlink(copy.name.c_str());
  }
}

std::string PdfWriter::failed(int error) const {
  return path_ + ": " + std::strerror(error);
}

// The page as a one-page PDF, or the exception that stops the drawing.
std::string PdfWriter::drawn(const Page& page) {
  if (!ready()) throw std::runtime_error(path_ + ": " + failure());
  PagePdf pdf = drawer_.draw_single_page_pdf(page, options_);
  if (pdf.bytes.empty()) throw std::runtime_error(path_ + ": " + pdf.failure);
  return std::move(pdf.bytes);
}

// The join's bytes for the page, with a failure of qpdf's named by the path.
template <typename Join>
std::string PdfWriter::joined(const Page& page, Join join) {
  const std::string pdf = drawn(page);
  try {
    return join(pdf);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& error) {
    throw std::runtime_error(path_ + ": " + error.what());
  }
}

void PdfWriter::add_finished(const Page& page) {
  backlog_ +=
      joined(page, [this](const std::string& pdf) { return join_.freeze(std::span(&pdf, 1)); });
}

std::string PdfWriter::publish(const Page* current) {
  const std::string tail =
      current == nullptr
          ? std::string()
          : joined(*current, [this](const std::string& pdf) { return join_.tail(&pdf); });
  if (join_.frozen_size() == 0 && tail.empty()) return {};  // no page to show yet
  Copy& copy = copies_[next_];
  std::string failure = write_copy(copy, tail);
  if (failure.empty()) failure = show(copy);
  if (!failure.empty()) return failure;
  next_ = 1 - next_;
  trim_backlog();
  return {};
}

std::string PdfWriter::write_finished() {
  for (Copy& copy : copies_) {
    if (std::string failure = write_copy(copy, {}); !failure.empty()) return failure;
  }
  trim_backlog();
  return {};
}

// The frozen bytes it lacks and then the tail, after the frozen bytes it has.
std::string PdfWriter::write_copy(Copy& copy, const std::string& tail) {
  if (copy.fd < 0) {
    std::string name = temporary_pattern_beside(path_);
    copy.fd = mkostemp(name.data(), O_CLOEXEC);
    if (copy.fd < 0) return failed(errno);
    fchmod(copy.fd, 0644);
    copy.name = std::move(name);
    copy.frozen = 0;
  }
  const std::string_view lacking =
      std::string_view(backlog_).substr(static_cast<std::size_t>(copy.frozen - backlog_at_));
  const off_t end = copy.frozen + static_cast<off_t>(lacking.size() + tail.size());
  int error = lseek(copy.fd, copy.frozen, SEEK_SET) < 0 ? errno : 0;
  if (error == 0) error = platform::write_all(copy.fd, lacking);
  if (error == 0) error = platform::write_all(copy.fd, tail);
  if (error == 0 && ftruncate(copy.fd, end) != 0) error = errno;
  if (error != 0) return failed(error);
  copy.frozen += static_cast<off_t>(lacking.size());
  return {};
}

// Puts the copy under the path in one step: linked aside, then renamed over it.
std::string PdfWriter::show(const Copy& copy) {
  const std::string linked = copy.name + "+";
  unlink(linked.c_str());  // left by a version that failed between the two steps
  if (link(copy.name.c_str(), linked.c_str()) != 0) return failed(errno);
  if (rename(linked.c_str(), path_.c_str()) != 0) {
    const int error = errno;
    unlink(linked.c_str());
    return failed(error);
  }
  return {};
}

// The frozen bytes that both copies hold are not needed any more.
void PdfWriter::trim_backlog() {
  const off_t both = std::min(copies_[0].frozen, copies_[1].frozen);
  backlog_.erase(0, static_cast<std::size_t>(both - backlog_at_));
  backlog_at_ = both;
}

}  // namespace clacker::paper
