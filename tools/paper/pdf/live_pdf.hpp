// The PDF drawn beside the paper file while bytes arrive: a thread of its own takes the bytes,
// keeps the page being printed on (a finished page is drawn once and then forgotten) and
// publishes the PDF after every line end (carriage return, line feed, form feed), so that the
// printer side never waits for drawing. Lines that come faster than drawing are drawn together
// in the next version.
//
// A failure to draw or write never stops the bytes; it is told once on standard error: at once,
// or, with report_at_end, only at finish() and only if the last version failed too (so that a
// screen that a command draws on stays whole while it runs).
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "paper/model/page_model.hpp"
#include "paper/pdf/pdf_writer.hpp"

namespace clacker::paper {

class LivePdf {
 public:
  // Draws the stream so far (what the paper file already holds) at once, each finished page once.
  // runs: where the paper's runs begin, this session's own among them.
  LivePdf(std::string path, PdfOptions options, std::string stream_so_far, bool report_at_end,
          std::vector<RunStart> runs = {});
  ~LivePdf();  // finish()
  LivePdf(const LivePdf&) = delete;
  LivePdf& operator=(const LivePdf&) = delete;

  // Takes bytes as they arrive; returns at once.
  void add(std::string_view bytes);
  // Draws what has come and ends the thread; true if the last version was written.
  bool finish();

 private:
  void run();
  void report(const std::string& failure);

  std::string path_;
  PdfOptions options_;
  bool report_at_end_;
  std::vector<RunStart> runs_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::string pending_;     // bytes not yet taken by the thread
  bool line_ended_ = true;  // a version is due
  bool stopping_ = false;
  bool last_failed_ = false;
  bool reported_ = false;
  std::string last_failure_;
  std::thread thread_;  // last: starts when everything above is ready
};

}  // namespace clacker::paper
