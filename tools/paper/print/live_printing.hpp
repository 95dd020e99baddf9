// Printing the paper page by page on a print destination while bytes arrive: a thread of its
// own takes the bytes, finds the pages they complete, draws each as a one-page PDF as in the
// paper's PDF (on the same paper, in the look asked for) and sends it as a job of its own, and
// follows the jobs until they end. The program's loop only hands it bytes: neither the printing
// system nor drawing ever delays them.
//
// A busy printer is waited for: a page it puts off is tried again, spaced and backing off, while
// the bytes go on arriving and earlier pages print. At the end the unfinished page goes too (when
// asked), every page still refused is tried once more, and the jobs still on their way and the
// pages still put off are seen to a while longer; then the report tells, page by page, what did
// not print and why.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "paper/handover/byte_hand_over.hpp"
#include "paper/model/page_model.hpp"
#include "paper/pdf/page_drawer.hpp"
#include "paper/pdf/paper_so_far.hpp"
#include "paper/print/completed_pages.hpp"
#include "paper/print/page_queue.hpp"
#include "paper/print/print_destination.hpp"

namespace clacker::paper {

struct PrintingOptions {
  std::string destination_name;  // as the report names it
  bool print_last = true;        // the unfinished page at the end
  PdfOptions pdf;                // the pages' paper and look; pdf.title is the paper file's name
  std::chrono::milliseconds follow_every{250};
  std::chrono::milliseconds end_wait{30000};  // for jobs still printing after the end
  RetrySpacing retry;                         // for pages that a busy printer puts off
};

struct PrintingReport {
  int printed = 0;
  int retries = 0;  // tries again of pages that a busy printer had put off
  std::vector<UnprintedPage> unprinted;
  bool last_sheet_out = false;  // the unfinished page at the end went to the printer
  // Why the pages stopped going out (memory that ran out, a failure of drawing), or empty.
  std::string stopped;
  int last_page = 0;  // the last page that became a job
};

// The title of a page's job, as the printing system's queue lists it.
std::string page_job_title(int number, const std::string& paper_name);

// The report's lines, each ending in a newline: one line when every page printed, else a line
// per page that did not and a last line that says where the pages are.
std::string report_text(const PrintingReport& report, const PrintingOptions& options,
                        const std::string& pdf_file);

class LivePrinting {
 public:
  // so_far: what the paper file held already; only pages this session completes print.
  // runs: where the paper's runs begin, this session's own among them.
  LivePrinting(std::unique_ptr<PrintDestination> destination, PrintingOptions options,
               PaperSoFar so_far, std::vector<RunStart> runs = {});
  ~LivePrinting();  // finish()
  LivePrinting(const LivePrinting&) = delete;
  LivePrinting& operator=(const LivePrinting&) = delete;

  // Takes bytes as they arrive; returns at once. Memory that runs out here, or in the thread,
  // stops the pages going out (told in the report), never the caller.
  void add(std::string_view bytes) noexcept;
  // Asks for the end and returns at once; ended() becomes readable once the thread has ended.
  void end();
  // A descriptor that polls readable once the thread has ended, or -1 when there is none.
  int ended() const { return bytes_.ended(); }
  // The end waits for nothing more: what is not sent yet stays so, and the jobs on their way
  // are not followed further (the report says where they stand).
  void give_up() { bytes_.give_up(); }
  // Prints what is left, waits for the jobs (at most end_wait) and ends the thread.
  PrintingReport finish();

 private:
  void run();
  void print(PageQueue& queue);
  std::optional<QueueClock::time_point> next_look(const PageQueue& queue) const;
  void take_page(PageDrawer& drawer, PageQueue& queue, const NumberedPage& completed);
  void print_the_rest(PageDrawer& drawer, CompletedPages& pages, PageQueue& queue);

  std::unique_ptr<PrintDestination> destination_;
  PrintingOptions options_;
  PaperSoFar so_far_;
  std::vector<RunStart> runs_;
  int last_page_ = 0;      // written by the thread
  PrintingReport report_;  // written by the thread just before it ends, read after the join
  // Last: its thread starts when everything above is ready, and ends before any of it goes.
  ByteHandOver bytes_;  // every byte wakes the thread
};

}  // namespace clacker::paper
