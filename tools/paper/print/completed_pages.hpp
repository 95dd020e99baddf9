// Which pages of the paper are complete, for printing each page on its own sheet as soon as it
// is: fed the session's bytes, it hands out the pages that have come out whole since, with their
// number on the paper (the first page of the paper file is 1). Pure logic over the page model.
//
// A page is complete when the paper moves past it: a form feed, or the line feed after its last
// line. Pages that earlier runs finished (the paper file's bytes before this session) are not
// this session's to print; a page that an earlier run began and this session finishes is, whole.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "paper/model/page_model.hpp"

namespace clacker::paper {

struct NumberedPage {
  int number = 0;
  Page page;
};

class CompletedPages {
 public:
  // stream_so_far: what the paper file held before this session (or its first piece; the rest
  // goes to feed_earlier()); runs: where the paper's runs begin, this session's own among them.
  explicit CompletedPages(std::string_view stream_so_far = {}, std::vector<RunStart> runs = {});
  // More of what the paper file held before this session, in pieces of any size.
  void feed_earlier(std::string_view bytes);

  // The pages that these bytes completed, in order.
  std::vector<NumberedPage> feed(std::string_view bytes);

  // The page that this session has printed on but not finished, if it holds anything struck.
  std::optional<NumberedPage> unfinished_page() const;

 private:
  PagePrinter printer_;  // holds the current page only: finished ones are taken at once
  bool fed_ = false;     // this session has sent any byte
};

// The first line of the page with anything on it, as text (empty for a blank page): what names
// the page to a person looking for it among the sheets.
std::string first_line(const Page& page);

}  // namespace clacker::paper
