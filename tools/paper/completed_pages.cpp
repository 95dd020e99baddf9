/*
 * Turns a growing byte stream into numbered pages, handing over each page once, when it is
 * finished. The constructor replays earlier bytes and starts the count past their pages. feed()
 * then advances finished_, which is both the count of pages passed and the index of the current
 * one, and unfinished_page() looks at that page without moving on.
 */
#include "paper/completed_pages.hpp"

#include <algorithm>
#include <span>

namespace clacker::paper {

CompletedPages::CompletedPages(std::string_view stream_so_far) {
  printer_.feed(stream_so_far);
  finished_ = printer_.pages_finished();
}

std::vector<NumberedPage> CompletedPages::feed(std::string_view bytes) {
  if (bytes.empty()) return {};
  // Until new bytes arrive, unfinished_page() reports nothing, even if the earlier stream left a
  // page half printed.
  fed_ = true;
  printer_.feed(bytes);
  std::vector<NumberedPage> completed;
  for (; finished_ < printer_.pages_finished(); ++finished_) {
    // Indexes start at 0 and page numbers at 1: with three pages finished earlier, the next one is
    // index 3, number 4.
    completed.push_back({static_cast<int>(finished_) + 1, printer_.pages()[finished_]});
  }
  return completed;
}

std::optional<NumberedPage> CompletedPages::unfinished_page() const {
  if (!fed_) return std::nullopt;
  const std::span<const Page> pages = printer_.pages();
  if (pages.size() <= finished_) return std::nullopt;
  const Page& current = pages[finished_];
  const bool struck = std::any_of(current.lines.begin(), current.lines.end(),
                                  [](const Line& line) { return !line.cells.empty(); });
  if (!struck) return std::nullopt;
  return NumberedPage{static_cast<int>(finished_) + 1, current};
}

// Skips lines that are empty or all spaces and drops the leading spaces of the one found; a blank
// page gives an empty string.
std::string first_line(const Page& page) {
  const std::string text = paper_text(std::span<const Page>(&page, 1));
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line = std::string_view(text).substr(start, end - start);
    if (line.find_first_not_of(' ') != std::string_view::npos) {
      return std::string(line.substr(line.find_first_not_of(' ')));
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}

}  // namespace clacker::paper
