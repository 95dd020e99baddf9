/*
 * Turns arriving bytes into one print job per completed page, on a thread that the constructor
 * starts, and words the outcome for the user. The thread first reads through the earlier paper,
 * then loops: take bytes, find the pages they complete, ask after the jobs, queue the new pages
 * and send. When the last bytes are in, it tries what is left and waits a bounded time. Either
 * that ending or the handling of a failure fills in the report, so callers get it through
 * finish(), once the thread is done.
 */
#include "paper/print/live_printing.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "paper/pdf/page_join.hpp"

namespace clacker::paper {
namespace {

// The end came before the earlier paper was read: this session's pages are not known.
struct GivenUp {};

std::string pages_word(int count) {
  return std::to_string(count) + (count == 1 ? " page" : " pages");
}

}  // namespace

std::string page_job_title(int number, const std::string& paper_name) {
  return "Clacker page " + std::to_string(number) + " (" + paper_name + ")";
}

std::string report_text(const PrintingReport& report, const PrintingOptions& options,
                        const std::string& pdf_file) {
  const std::string& destination = options.destination_name;
  const std::string waited = report.retries == 0
                                 ? std::string()
                                 : " (it was busy: " + std::to_string(report.retries) +
                                       (report.retries == 1 ? " retry)" : " retries)");
  std::string stopped;
  if (!report.stopped.empty()) {
    // A last_page of 0 means that no page became a job, so the words "after page" are left out.
    stopped = "clacker-paper: the pages stopped going to " + destination +
              (report.last_page > 0 ? " after page " + std::to_string(report.last_page) : "") +
              ": " + report.stopped + "; the rest are in " +
              (pdf_file.empty() ? std::string("the paper file") : pdf_file) + "\n";
  }
  if (report.unprinted.empty()) {
    if (!stopped.empty()) return stopped;
    return "clacker-paper: " + pages_word(report.printed) + " printed on " + destination + waited +
           "\n";
  }
  std::string text = stopped;
  for (const UnprintedPage& page : report.unprinted) {
    text += "clacker-paper: page " + std::to_string(page.number);
    text += page.first_line.empty() ? std::string(" (blank)") : " \"" + page.first_line + "\"";
    if (page.where == Unprinted::waiting) {
      text += " is still waiting on " + destination + " as job " + std::to_string(page.job_id);
      text += page.reason.empty() ? std::string() : " (" + page.reason + ")";
      text += "; it prints when the printer is ready, or cancel it with: cancel " +
              std::to_string(page.job_id) + "\n";
    } else if (page.where == Unprinted::unknown) {
      text += " went to " + destination + " as job " + std::to_string(page.job_id) +
              ", but whether it printed is unknown";
      text += page.reason.empty() ? std::string() : ": " + page.reason;
      text += "\n";
    } else if (page.where == Unprinted::put_off) {
      text += " did not print on " + destination + ": it was still busy when the wait ended";
      text += page.reason.empty() ? std::string() : " (" + page.reason + ")";
      text += "\n";
    } else {
      text += " did not print on " + destination;
      text += page.reason.empty() ? std::string() : ": " + page.reason;
      text += "\n";
    }
  }
  // Counts the pages that reached the queue: 3 printed and 2 unprinted read "3 of 5 pages". Pages
  // never drawn because of a stop are not in it.
  const int total = report.printed + static_cast<int>(report.unprinted.size());
  text += "clacker-paper: " + std::to_string(report.printed) + " of " + pages_word(total) +
          " printed on " + destination + waited;
  text += pdf_file.empty() ? std::string("; every page is in the paper file\n")
                           : "; every page is in " + pdf_file + "\n";
  return text;
}

LivePrinting::LivePrinting(std::unique_ptr<PrintDestination> destination, PrintingOptions options,
                           PaperSoFar so_far, std::vector<RunStart> runs)
    : destination_(std::move(destination)),
      options_(std::move(options)),
      so_far_(std::move(so_far)),
      runs_(std::move(runs)) {
  // The thread works on this object's own members, so it starts only when they are set; when it
  // cannot start, run() writes no report and the reason is stored from this side.
  const std::string failure = bytes_.start([this] { run(); });
  if (!failure.empty()) report_.stopped = "the printing cannot start: " + failure;
}

LivePrinting::~LivePrinting() {
  finish();
}

void LivePrinting::add(std::string_view bytes) noexcept {
  bytes_.add(bytes, true);
}

void LivePrinting::end() {
  bytes_.end();
}

PrintingReport LivePrinting::finish() {
  bytes_.finish();
  return report_;
}

void LivePrinting::run() {
  // Stands outside the try so that its counts and unprinted pages can still be reported after
  // print() has thrown.
  PageQueue queue(*destination_, options_.retry);
  std::string stopped;
  // The order of the handlers matters: bad_alloc is a std::exception too and must come before the
  // general one, and GivenUp is none, so it needs its own.
  try {
    print(queue);
  } catch (const GivenUp&) {
    stopped = "the end came first";
  } catch (const std::bad_alloc&) {
    stopped = "out of memory";  // what the drawing held is given back by now
  } catch (const std::exception& error) {
    stopped = error.what();
  }
  if (stopped.empty()) return;
  bytes_.stop();
  try {
    report_ = {queue.printed(), queue.retries(),    queue.unprinted(),
               false,           std::move(stopped), last_page_};
  } catch (const std::bad_alloc&) {
    report_.stopped = "out of memory";
  }
}

void LivePrinting::print(PageQueue& queue) {
  PageDrawer drawer;
  CompletedPages pages({}, std::move(runs_));
  std::string piece;
  for (so_far_.next(piece); !piece.empty(); so_far_.next(piece)) {
    if (bytes_.given_up()) throw GivenUp{};  // this session's pages are not found yet
    pages.feed_earlier(piece);
  }
  // Gives the buffer's memory back, which clear() would not have to do, before a loop that may
  // last the whole session.
  std::string().swap(piece);
  for (;;) {
    const ByteHandOver::Taken taken = bytes_.take(next_look(queue));
    const std::vector<NumberedPage> completed = pages.feed(taken.bytes);
    // Asked before anything is sent: a job that has failed puts its page back in line in time for
    // this round's send_waiting(), ahead of the newer pages.
    queue.follow();
    for (const NumberedPage& page : completed) take_page(drawer, queue, page);
    if (!completed.empty()) {
      queue.send_waiting(QueueClock::now());
    } else {
      queue.send_due(QueueClock::now());
    }
    // Looked at only now because the last hand-over may still carry bytes that complete pages.
    if (taken.last) {
      print_the_rest(drawer, pages, queue);
      return;
    }
  }
}

// The next moment the queue has something to do of its own: a job to ask after, a page that the
// printer put off to try again.
std::optional<QueueClock::time_point> LivePrinting::next_look(const PageQueue& queue) const {
  std::optional<QueueClock::time_point> look = queue.next_try();
  if (queue.following()) {
    const QueueClock::time_point follow_at = QueueClock::now() + options_.follow_every;
    // With a job to follow every 250 ms and a retry due in 500 ms, the thread looks again after
    // 250; without a job, after 500.
    if (!look || follow_at < *look) look = follow_at;
  }
  return look;
}

void LivePrinting::take_page(PageDrawer& drawer, PageQueue& queue, const NumberedPage& completed) {
  PdfOptions page_options = options_.pdf;
  page_options.title = page_job_title(completed.number, options_.pdf.title);
  const PagePdf drawn = drawer.draw_single_page_pdf(completed.page, page_options);
  std::string failure = drawn.failure;
  std::string document;
  if (!drawn.bytes.empty()) {
    try {
      document = single_page_document(drawn.bytes, page_options.title, page_options.media.name);
    } catch (const std::bad_alloc&) {
      // Passed on so that run() reports memory running out, not a page that could not be drawn.
      throw;
    } catch (const std::exception& error) {
      failure = error.what();
    }
  }
  if (document.empty()) {
    // A page that cannot be drawn stops the pages: the next would fail the same way.
    throw std::runtime_error("page " + std::to_string(completed.number) +
                             " could not be drawn: " + failure);
  }
  queue.add(completed.number, page_options.title, first_line(completed.page), std::move(document));
  // Set after the queue has the page, so a stop is never reported as coming after a page that did
  // not get there.
  last_page_ = completed.number;
}

// At the end: the unfinished page (when asked), the pages still refused once more, the jobs
// still on their way seen to; then the report.
void LivePrinting::print_the_rest(PageDrawer& drawer, CompletedPages& pages, PageQueue& queue) {
  int last_page = 0;
  if (options_.print_last && !bytes_.given_up()) {
    if (const std::optional<NumberedPage> unfinished = pages.unfinished_page()) {
      last_page = unfinished->number;
      take_page(drawer, queue, *unfinished);
    }
  }
  // Two rounds: a page whose job fails while the end waits for it is sent once more.
  const QueueClock::time_point begun = QueueClock::now();
  // One deadline serves both rounds. If the first uses it up, the second still sends and follows
  // once but does not sleep.
  const QueueClock::time_point given_up = begun + options_.end_wait;
  bool told = false;
  for (int round = 0; round < 2 && !bytes_.given_up(); ++round) {
    queue.send_waiting(QueueClock::now());
    queue.follow();
    // Jobs out of reach do not hold up the end: jobs_on_their_way() leaves them out, though
    // following() counts them.
    while ((queue.jobs_on_their_way() || queue.next_try()) && QueueClock::now() < given_up &&
           !bytes_.given_up()) {
      // Jobs usually end within moments; a person is told only of a wait they would notice.
      if (!told && QueueClock::now() - begun >= std::chrono::seconds(2)) {
        told = true;
        std::fprintf(stderr, "clacker-paper: waiting for %s to print (at most %d s)\n",
                     options_.destination_name.c_str(),
                     static_cast<int>(options_.end_wait.count() / 1000));
      }
      // An end that gives up is seen within a look, however far off the next try is.
      std::this_thread::sleep_until(std::min({next_look(queue).value_or(given_up), given_up,
                                              QueueClock::now() + options_.follow_every}));
      // A page whose job fails here is not resent by send_due(), which passes over tried pages
      // that were not put off; it waits for the next round, if one is left.
      queue.follow();
      queue.send_due(QueueClock::now());
    }
  }
  // The empty braces are the reason for a stop: an end that was given up during the wait also
  // comes this way and reports none.
  report_ = {queue.printed(),
             queue.retries(),
             queue.unprinted(),
             last_page != 0 && queue.taken(last_page),
             {},
             last_page_};
}

}  // namespace clacker::paper
