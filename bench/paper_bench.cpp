// The virtual printer's PDF: the time from a line end reaching it to the new version renamed into
// place, for a paper of 1 and of 20 pages full of 80-column lines, beside the time `cat` takes to
// copy the same bytes. The line end is a carriage return that prints nothing, so the paper, and
// so the work, stays the same from one iteration to the next.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "paper/live_pdf.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Pages full of 80-column lines, as the typewriter sends them.
std::string full_pages(int pages) {
  std::string stream;
  for (int line = 0; line < pages * clacker::paper::kLinesPerPage; ++line) {
    stream += std::string(80, static_cast<char>('A' + line % 26)) + "\r\n";
  }
  return stream;
}

struct Scratch {
  Scratch() {
    char pattern[] = "/tmp/paper-bench-XXXXXX";
    if (mkdtemp(pattern) != nullptr) path = pattern;
  }
  ~Scratch() { fs::remove_all(path); }
  fs::path path;
};

// Waits for a file to be renamed into the watched directory under that name.
void wait_for_rename(int watch, const std::string& name) {
  alignas(inotify_event) char events[4096];
  for (;;) {
    const ssize_t got = read(watch, events, sizeof events);
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if ((event->mask & IN_MOVED_TO) != 0 && event->len > 0 && name == event->name) return;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

void BM_PdfAfterLineEnd(benchmark::State& state) {
  Scratch scratch;
  const int watch = inotify_init1(IN_CLOEXEC);
  inotify_add_watch(watch, scratch.path.c_str(), IN_MOVED_TO);
  const std::string stream = full_pages(static_cast<int>(state.range(0)));
  clacker::paper::LivePdf pdf((scratch.path / "paper.pdf").string(), {}, stream, false);
  wait_for_rename(watch, "paper.pdf");  // the first version, of what was there
  for (auto _ : state) {
    pdf.add("\r");
    wait_for_rename(watch, "paper.pdf");
  }
  pdf.finish();
  close(watch);
  state.counters["bytes"] = static_cast<double>(stream.size());
  state.counters["pdf_bytes"] = static_cast<double>(fs::file_size(scratch.path / "paper.pdf"));
}
BENCHMARK(BM_PdfAfterLineEnd)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CatSameBytes(benchmark::State& state) {
  Scratch scratch;
  const std::string stream = full_pages(static_cast<int>(state.range(0)));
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
BENCHMARK(BM_CatSameBytes)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
