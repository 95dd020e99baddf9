// The PDF drawn beside the paper file while bytes arrive: a thread of its own first draws what
// earlier runs printed (read back from the paper file piece by piece), then takes the bytes as
// they come, keeps the page being printed on (a finished page is drawn once and then forgotten)
// and publishes the PDF after every line end (carriage return, line feed, form feed), so that the
// printer side never waits for drawing. Lines that come faster than drawing are drawn together
// in the next version.
//
// A failure to write a version never stops the bytes; it is told once on standard error: at
// once, or, with report_at_end, only at finish() and only if the last version failed too (so
// that a screen that a command draws on stays whole while it runs). A failure to draw (memory
// that runs out, no font, an error of cairo, fontconfig or qpdf) stops the drawing for good:
// the thread gives back all it holds, the path keeps the last version, and it is told the same
// way. Nothing here can make the program's loop fail: add() never throws.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "paper/handover/byte_hand_over.hpp"
#include "paper/model/page_model.hpp"
#include "paper/pdf/paper_so_far.hpp"
#include "paper/pdf/pdf_writer.hpp"

namespace clacker::paper {

class LivePdf {
 public:
  // Draws the paper so far (what the paper file already holds) at once, each finished page once.
  // runs: where the paper's runs begin, this session's own among them.
  LivePdf(std::string path, PdfOptions options, PaperSoFar so_far, bool report_at_end,
          std::vector<RunStart> runs = {});
  ~LivePdf();  // finish()
  LivePdf(const LivePdf&) = delete;
  LivePdf& operator=(const LivePdf&) = delete;

  // Takes bytes as they arrive; returns at once. Memory that runs out here stops the drawing.
  void add(std::string_view bytes) noexcept;

  // Asks for the last version and returns at once; ended() becomes readable once it is written.
  void end();
  // A descriptor that polls readable once the thread has ended, or -1 when there is none.
  int ended() const { return bytes_.ended(); }
  // What is not drawn yet stays so: the drawing stops at the next page, and the last version
  // shows the paper as far as it was drawn, a whole PDF.
  void give_up() { bytes_.give_up(); }

  // end(), then waits for the thread. Returns the line still to tell (without the program's
  // name), or empty.
  std::string finish();
  // After finish(): the PDF does not show every byte handed over.
  bool behind() const { return behind_; }

 private:
  void run();
  void draw();
  std::size_t draw_pages(PdfWriter& writer, PagePrinter& printer, std::string_view bytes);
  void note(const std::string& failure);
  void report(const std::string& line);

  std::string path_;
  PdfOptions options_;
  PaperSoFar so_far_;
  bool report_at_end_;
  std::vector<RunStart> runs_;
  // Written by the thread, read after the join.
  bool last_failed_ = false;
  bool reported_ = false;
  bool behind_ = false;
  std::string last_failure_;
  std::string to_tell_;
  // Last: its thread starts when everything above is ready, and ends before any of it goes.
  ByteHandOver bytes_;  // a line end wakes the thread
};

}  // namespace clacker::paper
