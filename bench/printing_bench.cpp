// Printing page by page on a CUPS queue: the time from a page being complete (its last line feed
// handed to clacker-paper's printing thread) to its job accepted by the scheduler, the page drawn
// as a one-page PDF and sent on the way; beside it, `lp` sending the same one-page PDF, as the
// printing thread drew it, to the same queue of the same scheduler. The scheduler is the tests'
// own (tests/e2e/harness), with a raw queue that keeps each job as a file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "harness/cups_server.hpp"
#include "paper/model/page_model.hpp"
#include "paper/pdf/page_drawer.hpp"
#include "paper/pdf/page_join.hpp"
#include "paper/print/cups_destination.hpp"
#include "paper/print/live_printing.hpp"
#include "paper_streams.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace paper = clacker::paper;

constexpr const char* kQueue = "bench";

// One scheduler and its queue for the whole run; CUPS_SERVER points this process at it.
struct Scheduler {
  Scheduler() {
    cups.add_queue(kQueue);
    setenv("CUPS_SERVER", cups.server().c_str(), 1);
  }
  bench::Scratch scratch;
  e2e::CupsServer cups{scratch.path};
};

Scheduler& scheduler() {
  static Scheduler running;
  return running;
}

// The pages as the program draws them for the queue: on its default paper, plain.
paper::PdfOptions page_options(paper::CupsDestination& destination) {
  std::string refusal;
  paper::PdfOptions options;
  options.media = destination.choose_media(std::nullopt, refusal).value_or(paper::letter_media());
  options.look = paper::Look::plain;
  options.title = "paper.txt";
  return options;
}

// The document the printing thread sends for the page: the page drawn alone, with its job's title.
std::string page_as_printed() {
  std::string refusal;
  const std::unique_ptr<paper::CupsDestination> destination =
      paper::CupsDestination::open(kQueue, refusal);
  paper::PdfOptions options = page_options(*destination);
  options.title = paper::page_job_title(1, "paper.txt");
  return paper::single_page_document(
      paper::draw_single_page_pdf(paper::render_pages(bench::full_pages(1, true)).front(), options)
          .bytes,
      options.title, options.media.name);
}

// The destination the program uses, telling each job it accepted.
class CountingDestination final : public paper::PrintDestination {
 public:
  explicit CountingDestination(std::unique_ptr<paper::CupsDestination> cups)
      : cups_(std::move(cups)) {}
  paper::Submission submit(const std::string& title, const std::string& pdf) override {
    paper::Submission submission = cups_->submit(title, pdf);
    {
      const std::lock_guard lock(mutex_);
      if (submission.accepted) ++accepted_;
    }
    accepted_changed_.notify_all();
    return submission;
  }
  paper::JobProgress progress(int job_id) override { return cups_->progress(job_id); }
  void wait_for(int accepted) {
    std::unique_lock lock(mutex_);
    accepted_changed_.wait(lock, [&] { return accepted_ >= accepted; });
  }

 private:
  std::unique_ptr<paper::CupsDestination> cups_;
  std::mutex mutex_;
  std::condition_variable accepted_changed_;
  int accepted_ = 0;
};

void BM_PageCompleteToJobAccepted(benchmark::State& state) {
  scheduler();
  std::string refusal;
  std::unique_ptr<paper::CupsDestination> cups = paper::CupsDestination::open(kQueue, refusal);
  if (!cups) {
    state.SkipWithError(refusal.c_str());
    return;
  }
  paper::PrintingOptions options;
  options.destination_name = kQueue;
  options.pdf = page_options(*cups);
  auto owned = std::make_unique<CountingDestination>(std::move(cups));
  CountingDestination& destination = *owned;
  options.end_wait = std::chrono::milliseconds(0);
  paper::LivePrinting printing(std::move(owned), options, {});
  const std::string page = bench::full_pages(1, true);
  int pages = 0;
  for (auto _ : state) {
    printing.add(page);
    destination.wait_for(++pages);
  }
  printing.finish();
  state.counters["page_bytes"] = static_cast<double>(page.size());
}
BENCHMARK(BM_PageCompleteToJobAccepted)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LpSamePage(benchmark::State& state) {
  scheduler();
  bench::Scratch scratch;
  const std::string pdf = (scratch.path / "page.pdf").string();
  std::ofstream(pdf, std::ios::binary) << page_as_printed();
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    std::string lp = "lp";
    std::string dash_d = "-d";
    std::string queue = kQueue;
    std::string file = pdf;
    char* argv[] = {lp.data(), dash_d.data(), queue.data(), file.data(), nullptr};
    pid_t pid = 0;
    int status = 0;
    if (posix_spawnp(&pid, "lp", &files, nullptr, argv, environ) != 0 ||
        waitpid(pid, &status, 0) != pid || status != 0) {
      state.SkipWithError("lp failed");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&files);
  state.counters["pdf_bytes"] = static_cast<double>(fs::file_size(pdf));
}
BENCHMARK(BM_LpSamePage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
