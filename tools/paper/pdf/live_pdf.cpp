#include "paper/pdf/live_pdf.hpp"

#include <cstdint>
#include <cstdio>
#include <new>
#include <span>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "platform/io/shown_value.hpp"

namespace clacker::paper {
namespace {

constexpr std::string_view kBehind = " (the PDF is behind the paper file)";

void tell(const std::string& line) {
  std::fprintf(stderr, "clacker-paper: %s\n", platform::shown_whole(line).c_str());
}

enum class Stop { none, memory, failure };

}  // namespace

LivePdf::LivePdf(std::string path, PdfOptions options, PaperSoFar so_far, bool report_at_end,
                 std::vector<RunStart> runs)
    : path_(std::move(path)),
      options_(std::move(options)),
      so_far_(std::move(so_far)),
      report_at_end_(report_at_end),
      runs_(std::move(runs)) {
  const std::string failure = bytes_.start([this] { run(); });
  if (!failure.empty()) {
    behind_ = true;
    to_tell_ = path_ + ": the drawing cannot start: " + failure + std::string(kBehind);
    if (!report_at_end_) report(to_tell_);
  }
}

LivePdf::~LivePdf() {
  finish();
}

void LivePdf::add(std::string_view bytes) noexcept {
  bytes_.add(bytes, bytes.find_first_of("\r\n\f") != std::string_view::npos);
}

void LivePdf::end() {
  bytes_.end();
}

std::string LivePdf::finish() {
  bytes_.finish();
  return std::exchange(to_tell_, {});
}

void LivePdf::report(const std::string& line) {
  if (reported_) return;
  reported_ = true;
  tell(line);
}

// A version that could not be written: told once, and at the end only if the last one failed.
void LivePdf::note(const std::string& failure) {
  last_failed_ = !failure.empty();
  if (!last_failed_) return;
  last_failure_ = failure;
  if (!report_at_end_) report(failure + std::string(kBehind));
}

// Feeds the bytes page by page, drawing each page as it finishes, until they are all drawn or
// the drawing is given up; returns how many were fed.
std::size_t LivePdf::draw_pages(PdfWriter& writer, PagePrinter& printer, std::string_view bytes) {
  std::size_t fed = 0;
  while (fed < bytes.size() && !bytes_.given_up()) {
    fed += printer.feed_to_page_end(bytes.substr(fed));
    for (const Page& page : printer.take_finished()) {
      writer.add_finished(page);
      note(writer.write_finished());  // a long paper is not held as drawn pages
    }
  }
  return fed;
}

void LivePdf::draw() {
  PdfWriter writer(path_, options_);
  if (!writer.ready()) throw std::runtime_error(path_ + ": " + writer.failure());
  PagePrinter printer(std::move(runs_));
  bool whole = true;  // every byte handed over is drawn
  bool shown = true;  // the last version shows everything drawn
  std::string piece;
  for (so_far_.next(piece); !piece.empty(); so_far_.next(piece)) {
    const std::size_t fed = draw_pages(writer, printer, piece);
    whole = fed == piece.size();
    shown = shown && fed == 0;
    if (!whole) break;  // given up: the rest is not read
  }
  std::string().swap(piece);
  // The first version is due at once: the paper so far.
  for (bool first = true;; first = false) {
    auto [bytes, last] = first ? bytes_.take_now() : bytes_.take();
    if (whole) {
      const std::size_t fed = draw_pages(writer, printer, bytes);
      whole = fed == bytes.size();
      shown = shown && fed == 0;
    }
    std::string().swap(bytes);
    // What was drawn and shown already is not drawn again, at the end or at any other time. An
    // end that came before the first page was drawn leaves the path as it is.
    const bool none_drawn = !whole && printer.pages_taken() == 0;
    if ((first || !shown || last_failed_) && !none_drawn) {
      const std::span<const Page> pages = printer.pages();
      const std::string failure = writer.publish(pages.empty() ? nullptr : &pages.back());
      note(failure);
      shown = failure.empty();
    }
    if (last) {
      if (none_drawn) {
        behind_ = true;
        to_tell_ = path_ + ": the end came before its first page was drawn; it is left as it was" +
                   std::string(kBehind);
      } else if (!whole) {
        behind_ = true;
        to_tell_ = path_ + ": the end came while page " +
                   std::to_string(printer.pages_taken() + 1) +
                   " was drawn; the PDF shows the paper up to there" + std::string(kBehind);
      } else if (last_failed_) {
        behind_ = true;
        if (report_at_end_) to_tell_ = last_failure_ + std::string(kBehind);
      }
      return;
    }
  }
}

void LivePdf::run() {
  Stop stop = Stop::none;
  std::string why;
  try {
    draw();
  } catch (const std::bad_alloc&) {
    stop = Stop::memory;  // what the drawing held is given back by now
  } catch (const std::system_error& error) {
    stop = Stop::failure;
    why = path_ + ": " + error.what();
  } catch (const std::exception& error) {
    stop = Stop::failure;
    why = error.what();
  }
  if (stop != Stop::none) {
    bytes_.stop();
    behind_ = true;
    try {
      if (stop == Stop::memory) why = path_ + ": out of memory";
      to_tell_ = why + "; the drawing stopped" + std::string(kBehind);
    } catch (const std::bad_alloc&) {
      to_tell_.clear();
    }
    if (to_tell_.empty()) {
      std::fputs("clacker-paper: out of memory; the drawing stopped\n", stderr);
    } else if (!report_at_end_) {
      reported_ = false;  // the stop is told even after a failed version was
      report(std::exchange(to_tell_, {}));
    }
  }
}

}  // namespace clacker::paper
