/*
 * Keeps a PDF in step with a growing byte stream. add() collects bytes under the lock and wakes
 * the object's own thread at a line end; that thread feeds them to its printer and publishes all
 * pages again. finish() asks for a last round, joins and returns whether that round succeeded.
 */
#include "paper/live_pdf.hpp"

#include <cstdio>
#include <utility>

namespace clacker::paper {
namespace {

void tell_failure(const std::string& failure) {
  std::fprintf(stderr, "clacker-paper: %s (the PDF is behind the paper file)\n", failure.c_str());
}

}  // namespace

LivePdf::LivePdf(std::string path, PdfOptions options, std::string_view stream_so_far,
                 bool report_at_end)
    : path_(std::move(path)),
      options_(std::move(options)),
      report_at_end_(report_at_end),
      pending_(stream_so_far),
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
  // The thread has been joined, so these fields can be read without the lock.
  if (last_failed_ && !reported_) tell_failure(last_failure_);
  return !last_failed_;
}

void LivePdf::report(const std::string& failure) {
  if (report_at_end_ || reported_) return;
  reported_ = true;
  tell_failure(failure);
}

void LivePdf::run() {
  PdfWriter writer;
  PagePrinter printer;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return line_ended_ || stopping_; });
    // Read under the same lock as the bytes are taken, so the last round holds everything added
    // before finish(), even an unended line.
    const bool last = stopping_;
    std::string bytes = std::exchange(pending_, {});
    line_ended_ = false;
    lock.unlock();
    printer.feed(bytes);
    const std::string failure = writer.publish(printer.pages(), options_, path_);
    lock.lock();
    // Only the latest round counts: a later success clears an earlier failure.
    last_failed_ = !failure.empty();
    if (last_failed_) {
      last_failure_ = failure;
      // Let go so that add() does not wait for the message to be written.
      lock.unlock();
      report(failure);
      lock.lock();
    }
    if (last) return;
  }
}

}  // namespace clacker::paper
