/*
 * Turns the paper's byte stream into numbered pages. Earlier bytes go through the same printer as
 * the session's, but their finished pages are dropped, so only the printer's count of taken pages
 * remembers them. That count numbers later pages, so all earlier bytes must be fed before the
 * session's.
 */
#include "paper/print/completed_pages.hpp"

#include <algorithm>
#include <span>
#include <utility>

namespace clacker::paper {

CompletedPages::CompletedPages(std::string_view stream_so_far, std::vector<RunStart> runs)
    : printer_(std::move(runs)) {
  feed_earlier(stream_so_far);
}

void CompletedPages::feed_earlier(std::string_view bytes) {
  // Page by page, so that a paper of blank pages is never held as pages.
  while (!bytes.empty()) {
    bytes.remove_prefix(printer_.feed_to_page_end(bytes));
    printer_.take_finished();  // earlier runs' pages
  }
}

std::vector<NumberedPage> CompletedPages::feed(std::string_view bytes) {
  // An empty feed leaves fed_ false, so a page begun by an earlier run is not yet reported as
  // unfinished.
  if (bytes.empty()) return {};
  fed_ = true;
  printer_.feed(bytes);
  std::vector<Page> finished = printer_.take_finished();
  // The count already includes the pages just taken: with 5 taken, 2 of them now, number starts at
  // 3 and they become 4 and 5.
  int number = printer_.pages_taken() - static_cast<int>(finished.size());
  std::vector<NumberedPage> completed;
  for (Page& page : finished) completed.push_back({++number, std::move(page)});
  return completed;
}

std::optional<NumberedPage> CompletedPages::unfinished_page() const {
  if (!fed_) return std::nullopt;
  const std::span<const Page> pages = printer_.pages();
  if (pages.empty()) return std::nullopt;
  const Page& current = pages.front();
  const bool struck = std::any_of(current.lines.begin(), current.lines.end(),
                                  [](const Line& line) { return !line.cells.empty(); });
  if (!struck) return std::nullopt;
  return NumberedPage{printer_.pages_taken() + 1, current};
}

std::string first_line(const Page& page) {
  const std::string text = paper_text(std::span<const Page>(&page, 1));
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // On a last line without a newline, end is npos and substr clamps the length to the rest.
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
