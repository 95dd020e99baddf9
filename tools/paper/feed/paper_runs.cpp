/*
 * Turns the index of run starts into text and back, and keeps it on disk beside the paper file.
 * Parsing is all or nothing: one line that does not fit discards every start, and read_runs() then
 * falls back to a single run from offset 0. Callers extend the list with add_run() and store it
 * whole with write_runs(), which replaces the earlier index in one step.
 */
#include "paper/feed/paper_runs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "platform/io/read_file.hpp"
#include "platform/io/write_all.hpp"

namespace clacker::paper {
namespace {

constexpr std::string_view kFreshSheet = " fresh-sheet";

}  // namespace

std::string runs_path(const std::string& paper_file) {
  return paper_file + ".runs";
}

std::vector<RunStart> parse_runs(std::string_view text, std::uint64_t paper_size) {
  if (!text.starts_with(kRunsHeading)) return {};
  text.remove_prefix(kRunsHeading.size());
  std::vector<RunStart> runs;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return {};  // cut short: not an index that was written
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    RunStart run;
    // The suffix includes its leading blank, so "120 fresh-sheet" leaves exactly "120" for the
    // number.
    if (line.ends_with(kFreshSheet)) {
      run.fresh_sheet = true;
      line.remove_suffix(kFreshSheet.size());
    }
    const auto [past, error] = std::from_chars(line.data(), line.data() + line.size(), run.offset);
    // The digits must fill the line: "12x", an empty line and a number too large for the offset
    // all reject the index.
    if (error != std::errc() || past != line.data() + line.size() || line.empty()) return {};
    if (run.offset > paper_size) return {};
    if (!runs.empty() && run.offset < runs.back().offset) return {};
    runs.push_back(run);
  }
  return runs;
}

std::string runs_text(const std::vector<RunStart>& runs) {
  std::string text(kRunsHeading);
  for (const RunStart& run : runs) {
    text += std::to_string(run.offset);
    if (run.fresh_sheet) text += kFreshSheet;
    text += '\n';
  }
  return text;
}

std::optional<std::vector<RunStart>> read_runs(const std::string& paper_file,
                                               std::uint64_t paper_size) {
  std::string text;
  const std::string path = runs_path(paper_file);
  struct stat found {};
  if (lstat(path.c_str(), &found) == 0) {
    if (!S_ISREG(found.st_mode)) return std::nullopt;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (fd >= 0) {
      text = platform::read_all(fd);
      close(fd);
    }
    // Not even the heading: a file of someone else's by that name.
    const std::size_t compared = std::min(text.size(), kRunsHeading.size());
    // Only the bytes present are compared, so a heading cut short after "# cla" still counts as an
    // index and is rebuilt, while other text is refused.
    if (found.st_size > 0 && text.compare(0, compared, kRunsHeading, 0, compared) != 0) {
      return std::nullopt;
    }
  }
  std::vector<RunStart> runs = parse_runs(text, paper_size);
  // The list returned always starts at the first byte: recorded starts 40 and 90 become 0, 40 and
  // 90.
  if (runs.empty() || runs.front().offset != 0) runs.insert(runs.begin(), RunStart{});
  return runs;
}

int write_runs(const std::string& paper_file, const std::vector<RunStart>& runs) {
  const std::string path = runs_path(paper_file);
  // Named by the process, so that only a file that an ended run of the same number left can be
  // in the way.
  const std::string aside = path + "." + std::to_string(getpid()) + ".part";
  int fd = open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0 && errno == EEXIST && unlink(aside.c_str()) == 0) {
    fd = open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  }
  if (fd < 0) return errno;
  int error = platform::write_all(fd, runs_text(runs));
  if (close(fd) != 0 && error == 0) error = errno;
  // Reached with no error only after writing and closing succeeded, so a failure before this
  // leaves the earlier index untouched.
  if (error == 0 && rename(aside.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) unlink(aside.c_str());
  return error;
}

// Expects start.offset to be no smaller than the last one, since parse_runs() rejects a falling
// order. A fresh sheet at 500 followed by a plain start at 500 stays one fresh-sheet entry.
void add_run(std::vector<RunStart>& runs, RunStart start) {
  if (!runs.empty() && runs.back().offset == start.offset) {
    runs.back().fresh_sheet = runs.back().fresh_sheet || start.fresh_sheet;
  } else {
    runs.push_back(start);
  }
}

}  // namespace clacker::paper
