#include "paper/print/live_printing.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "paper/pdf/page_join.hpp"
#include "paper/print/completed_pages.hpp"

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
      runs_(std::move(runs)),
      ended_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error& error) {
    stopped_ = true;
    report_.stopped = "the printing cannot start: " + error.code().message();
    if (ended_ >= 0) static_cast<void>(eventfd_write(ended_, 1));
  }
}

LivePrinting::~LivePrinting() {
  finish();
  if (ended_ >= 0) close(ended_);
}

void LivePrinting::add(std::string_view bytes) noexcept {
  if (bytes.empty()) return;
  {
    const std::lock_guard lock(mutex_);
    if (stopped_ || starved_) return;
    try {
      pending_.append(bytes);
    } catch (const std::bad_alloc&) {
      starved_ = true;
      std::string().swap(pending_);
    }
  }
  wake_.notify_one();
}

void LivePrinting::end() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
}

PrintingReport LivePrinting::finish() {
  if (!thread_.joinable()) return report_;
  end();
  thread_.join();
  return report_;
}

void LivePrinting::run() {
  PageQueue queue(*destination_, options_.retry);
  std::string stopped;
  try {
    print(queue);
  } catch (const GivenUp&) {
    stopped = "the end came first";
  } catch (const std::bad_alloc&) {
    stopped = "out of memory";  // what the drawing held is given back by now
  } catch (const std::exception& error) {
    stopped = error.what();
  }
  {
    const std::lock_guard lock(mutex_);
    if (!stopped.empty()) {
      stopped_ = true;
      std::string().swap(pending_);
      try {
        report_ = {queue.printed(), queue.retries(),    queue.unprinted(),
                   false,           std::move(stopped), last_page_};
      } catch (const std::bad_alloc&) {
        report_.stopped = "out of memory";
      }
    }
  }
  if (ended_ >= 0) static_cast<void>(eventfd_write(ended_, 1));
}

void LivePrinting::print(PageQueue& queue) {
  PageDrawer drawer;
  CompletedPages pages({}, std::move(runs_));
  std::string piece;
  for (so_far_.next(piece); !piece.empty(); so_far_.next(piece)) {
    if (give_up_) throw GivenUp{};  // this session's pages are not found yet
    pages.feed_earlier(piece);
  }
  std::string().swap(piece);
  const std::string& paper_name = options_.pdf.title;

  const auto take_page = [&](const NumberedPage& completed) {
    PdfOptions page_options = options_.pdf;
    page_options.title = page_job_title(completed.number, paper_name);
    const PagePdf drawn = drawer.draw_single_page_pdf(completed.page, page_options);
    std::string failure = drawn.failure;
    std::string document;
    if (!drawn.bytes.empty()) {
      try {
        document = single_page_document(drawn.bytes, page_options.title, page_options.media.name);
      } catch (const std::bad_alloc&) {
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
    queue.add(completed.number, page_options.title, first_line(completed.page),
              std::move(document));
    last_page_ = completed.number;
  };

  const auto now = [] { return QueueClock::now(); };
  // The next moment the queue has something to do of its own: a job to ask after, a page that
  // the printer put off to try again.
  const auto next_look = [&]() -> std::optional<QueueClock::time_point> {
    std::optional<QueueClock::time_point> look = queue.next_try();
    if (queue.following()) {
      const QueueClock::time_point follow_at = now() + options_.follow_every;
      if (!look || follow_at < *look) look = follow_at;
    }
    return look;
  };

  std::unique_lock lock(mutex_);
  for (;;) {
    const auto due = [this] { return !pending_.empty() || stopping_ || starved_; };
    if (const std::optional<QueueClock::time_point> look = next_look()) {
      wake_.wait_until(lock, *look, due);
    } else {
      wake_.wait(lock, due);
    }
    if (starved_) throw std::bad_alloc();
    const bool last = stopping_;
    const std::string bytes = std::exchange(pending_, {});
    lock.unlock();

    const std::vector<NumberedPage> completed = pages.feed(bytes);
    if (queue.following()) queue.follow();
    for (const NumberedPage& page : completed) take_page(page);
    if (!completed.empty()) {
      queue.send_waiting(now());
    } else {
      queue.send_due(now());
    }

    if (last) {
      int last_page = 0;
      if (options_.print_last && !give_up_) {
        if (const std::optional<NumberedPage> unfinished = pages.unfinished_page()) {
          last_page = unfinished->number;
          take_page(*unfinished);
        }
      }
      // Two rounds: a page whose job fails while the end waits for it is sent once more.
      const QueueClock::time_point begun = now();
      const QueueClock::time_point given_up = begun + options_.end_wait;
      bool told = false;
      for (int round = 0; round < 2 && !give_up_; ++round) {
        queue.send_waiting(now());
        queue.follow();
        // Jobs usually end within moments; a person is told only of a wait they would notice.
        while ((queue.jobs_on_their_way() || queue.next_try()) && now() < given_up && !give_up_) {
          if (!told && now() - begun >= std::chrono::seconds(2)) {
            told = true;
            std::fprintf(stderr, "clacker-paper: waiting for %s to print (at most %d s)\n",
                         options_.destination_name.c_str(),
                         static_cast<int>(options_.end_wait.count() / 1000));
          }
          // An end that gives up is seen within a look, however far off the next try is.
          std::this_thread::sleep_until(
              std::min({next_look().value_or(given_up), given_up, now() + options_.follow_every}));
          queue.follow();
          queue.send_due(now());
        }
      }
      lock.lock();
      report_ = {queue.printed(),
                 queue.retries(),
                 queue.unprinted(),
                 last_page != 0 && queue.taken(last_page),
                 {},
                 last_page_};
      return;
    }
    lock.lock();
  }
}

}  // namespace clacker::paper
