// The virtual printer's PDF: the time from a line end reaching it to the new version in place,
// and the processor time the version takes, with the paper at 1, 20, 100 and 1,000 pages full of
// 80-column lines, beside the time `cat` takes to copy the same bytes; and the resident memory of
// clacker-paper itself on a paper file of 1,000 pages; and on a paper of 5,000 pages, the time
// from a SIGTERM that comes while the end waits for the PDF's drawing to the end of the tool
// (the half second that the drawing is given, and the page it is on), with the most it held.
// The line end is a carriage return that prints nothing on a full last page, so the paper, and
// so the work, stays the same from one iteration to the next.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "paper/pdf/live_pdf.hpp"
#include "paper/pdf/system_paper.hpp"
#include "paper_streams.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Waits for one of the events on a file of that name in the watched directory: a version is in
// place when it is renamed there.
void wait_for(int watch, const std::string& name, std::uint32_t events_wanted) {
  alignas(inotify_event) char events[4096];
  for (;;) {
    const ssize_t got = read(watch, events, sizeof events);
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if ((event->mask & events_wanted) != 0 && event->len > 0 && name == event->name) return;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

// The papers measured: 1, 20, 100 and 1,000 pages.
void at_page_counts(benchmark::internal::Benchmark* benchmark) {
  for (const int pages : {1, 20, 100, 1000}) benchmark->Arg(pages);
  benchmark->Unit(benchmark::kMillisecond)->UseRealTime();
}

double cpu_seconds() {
  rusage used{};
  getrusage(RUSAGE_SELF, &used);
  return static_cast<double>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
         static_cast<double>(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
}

void BM_PdfAfterLineEnd(benchmark::State& state) {
  bench::Scratch scratch;
  const int watch = inotify_init1(IN_CLOEXEC);
  inotify_add_watch(watch, scratch.path.c_str(), IN_MOVED_TO);
  const std::string stream = bench::full_pages(static_cast<int>(state.range(0)), false);
  const auto started = std::chrono::steady_clock::now();
  clacker::paper::PdfOptions options;  // the program's: the system's paper, continuous form
  options.media = clacker::paper::system_media();
  clacker::paper::LivePdf pdf((scratch.path / "paper.pdf").string(), options,
                              clacker::paper::PaperSoFar::of(stream), false);
  wait_for(watch, "paper.pdf", IN_MOVED_TO);  // the first version, of what was there
  const std::chrono::duration<double> first = std::chrono::steady_clock::now() - started;
  const double cpu_before = cpu_seconds();
  for (auto _ : state) {
    pdf.add("\r");
    wait_for(watch, "paper.pdf", IN_MOVED_TO);
  }
  const double cpu = cpu_seconds() - cpu_before;
  pdf.finish();
  close(watch);
  state.counters["cpu_ms"] = cpu * 1000 / static_cast<double>(state.iterations());
  state.counters["first_version_s"] = first.count();
  state.counters["pdf_bytes"] = static_cast<double>(fs::file_size(scratch.path / "paper.pdf"));
}
BENCHMARK(BM_PdfAfterLineEnd)->Apply(at_page_counts);

// The process's own peak resident memory so far (VmHWM), in kilobytes, or -1 once it has ended.
long resident_peak_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Runs a program to its end: its peak resident memory in kilobytes, or -1. The peak is read
// from the process while it runs: the rusage of a spawned child also counts the memory of the
// parent it was spawned from.
long peak_resident_kb(char* const argv[], const std::string& output) {
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  long peak = -1;
  if (posix_spawnp(&pid, argv[0], &files, nullptr, argv, environ) == 0) {
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      peak = std::max(peak, resident_peak_kb(pid));
      usleep(2000);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) peak = -1;
  }
  posix_spawn_file_actions_destroy(&files);
  return peak;
}

// clacker-paper on a paper file of 1,000 pages that a command adds one line to: the most it
// holds in memory, drawing the pages there at start and then the line.
void BM_ClackerPaperResident(benchmark::State& state) {
  bench::Scratch scratch;
  const std::string paper = (scratch.path / "paper.txt").string();
  long peak = -1;
  for (auto _ : state) {
    std::ofstream(paper, std::ios::binary)
        << bench::full_pages(static_cast<int>(state.range(0)), false) << "\n";
    std::string program = CLACKER_PAPER_BINARY;
    std::string file = paper;
    std::string separator = "--";
    std::string shell = "sh";
    std::string dash_c = "-c";
    std::string command = "printf 'one more line\\r\\n' > \"$LPT1\"";
    char* argv[] = {program.data(), file.data(),    separator.data(), shell.data(),
                    dash_c.data(),  command.data(), nullptr};
    peak = peak_resident_kb(argv, (scratch.path / "out").string());
    if (peak < 0) state.SkipWithError("clacker-paper failed");
  }
  state.counters["resident_mb"] = static_cast<double>(peak) / 1024;
}
BENCHMARK(BM_ClackerPaperResident)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// clacker-paper on a paper of that many pages, whose command has ended while the earlier pages
// are still being drawn: the time from SIGTERM to its end (the drawing gives up at its next
// page), and the most it held by then.
void BM_SignalWhileTheEndDraws(benchmark::State& state) {
  bench::Scratch scratch;
  const std::string paper = (scratch.path / "paper.txt").string();
  std::ofstream(paper, std::ios::binary)
      << bench::full_pages(static_cast<int>(state.range(0)), false);
  double end_ms = 0;
  long peak = -1;
  for (auto _ : state) {
    std::string program = CLACKER_PAPER_BINARY;
    std::string file = paper;
    std::string separator = "--";
    std::string command = "true";
    char* argv[] = {program.data(), file.data(), separator.data(), command.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("clacker-paper did not start");
      break;
    }
    // The command is gone and a page is drawn: the end is waiting for the drawing.
    const std::string children =
        "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
    for (bool waiting = false; !waiting; usleep(1000)) {
      std::ifstream listed(children);
      std::string child;
      waiting = !(listed >> child);
      bool drawn = false;
      for (const fs::directory_entry& entry : fs::directory_iterator(scratch.path)) {
        drawn = drawn || (entry.path().filename().string().starts_with(".paper.pdf.") &&
                          entry.file_size() > 0);
      }
      waiting = waiting && drawn;
    }
    peak = resident_peak_kb(pid);
    const auto signalled = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    end_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - signalled)
                 .count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("clacker-paper failed");
  }
  state.counters["end_after_signal_ms"] = end_ms;
  state.counters["resident_mb"] = static_cast<double>(peak) / 1024;
}
BENCHMARK(BM_SignalWhileTheEndDraws)
    ->Arg(5000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_CatSameBytes(benchmark::State& state) {
  bench::Scratch scratch;
  const std::string stream = bench::full_pages(static_cast<int>(state.range(0)), false);
  const std::string source = (scratch.path / "paper.txt").string();
  std::ofstream(source, std::ios::binary) << stream;
  const std::string target = (scratch.path / "copy.txt").string();
  for (auto _ : state) {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, target.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string cat = "cat";
    std::string file = source;
    char* argv[] = {cat.data(), file.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "cat", &files, nullptr, argv, environ) == 0) waitpid(pid, nullptr, 0);
    posix_spawn_file_actions_destroy(&files);
  }
  state.counters["bytes"] = static_cast<double>(stream.size());
}
BENCHMARK(BM_CatSameBytes)->Apply(at_page_counts);

}  // namespace

BENCHMARK_MAIN();
