#include "paper/pdf/live_pdf.hpp"

#include <cstdio>
#include <utility>

#include "platform/io/shown_value.hpp"

namespace clacker::paper {
namespace {

void tell_failure(const std::string& failure) {
  std::fprintf(stderr, "clacker-paper: %s (the PDF is behind the paper file)\n",
               platform::shown_whole(failure).c_str());
}

}  // namespace

LivePdf::LivePdf(std::string path, PdfOptions options, std::string stream_so_far,
                 bool report_at_end, std::vector<RunStart> runs)
    : path_(std::move(path)),
      options_(std::move(options)),
      report_at_end_(report_at_end),
      runs_(std::move(runs)),
      pending_(std::move(stream_so_far)),
      thread_([this] { run(); }) {}

LivePdf::~LivePdf() {
  finish();
}

void LivePdf::add(std::string_view bytes) {
  if (bytes.empty()) return;
  const bool line_end = bytes.find_first_of("\r\n\f") != std::string_view::npos;
  {
    const std::lock_guard lock(mutex_);
    pending_.append(bytes);
    line_ended_ = line_ended_ || line_end;
  }
  if (line_end) wake_.notify_one();
}

bool LivePdf::finish() {
  {
    const std::lock_guard lock(mutex_);
    if (!thread_.joinable()) return !last_failed_;
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
  if (last_failed_ && !reported_) tell_failure(last_failure_);
  return !last_failed_;
}

void LivePdf::report(const std::string& failure) {
  if (report_at_end_ || reported_) return;
  reported_ = true;
  tell_failure(failure);
}

namespace {

// Pieces of the stream fed at a time: a long paper at start is drawn page by page, never held
// whole as pages or as drawn pages.
constexpr std::size_t kPieceBytes = 64 * 1024;

void keep_first(std::string& failure, std::string next) {
  if (failure.empty()) failure = std::move(next);
}

// Draws what the bytes add: each page they finish once, then the page being printed on.
std::string draw(PdfWriter& writer, PagePrinter& printer, std::string_view bytes) {
  std::string failure;
  for (std::size_t at = 0;;) {
    printer.feed(bytes.substr(at, kPieceBytes));
    for (const Page& page : printer.take_finished()) keep_first(failure, writer.add_finished(page));
    at += kPieceBytes;
    if (at >= bytes.size()) break;
    keep_first(failure, writer.write_finished());
  }
  const std::span<const Page> pages = printer.pages();
  keep_first(failure, writer.publish(pages.empty() ? nullptr : &pages.back()));
  return failure;
}

}  // namespace

void LivePdf::run() {
  PdfWriter writer(path_, options_);
  PagePrinter printer(std::move(runs_));
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return line_ended_ || stopping_; });
    const bool last = stopping_;
    std::string bytes = std::exchange(pending_, {});
    line_ended_ = false;
    lock.unlock();
    const std::string failure = draw(writer, printer, bytes);
    lock.lock();
    last_failed_ = !failure.empty();
    if (last_failed_) {
      last_failure_ = failure;
      lock.unlock();
      report(failure);
      lock.lock();
    }
    if (last) return;
  }
}

}  // namespace clacker::paper
