// Which pages a session completes: at the line feed after a page's last line, at a form feed,
// at a line that runs past the right margin onto the next page; never pages of earlier runs.
#include "paper/print/completed_pages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace clacker::paper {
namespace {

// Feeds bytes to CompletedPages and checks which pages come back, under which numbers. The
// constructor takes the bytes of earlier runs, which set the page and line where this session
// starts; each feed then returns the pages that piece completed, and unfinished_page gives the one
// still open, if this session printed on it. The object carries its position from one feed to the
// next, so the order of the pieces matters.
std::string lines(int count, const std::string& text = "line") {
  std::string bytes;
  for (int i = 1; i <= count; ++i) bytes += text + std::to_string(i) + "\r\n";
  return bytes;
}

TEST(CompletedPages, ThePaperMovingPastAPageCompletesIt) {
  struct Case {
    const char* name;
    std::string earlier;
    std::vector<std::string> pieces;  // fed in turn
    std::vector<std::vector<int>> completed;
  };
  // A page holds 66 lines, so 65 leave it open and 132 complete two. Earlier bytes count toward
  // that: 60 lines before and 6 now make page 1 this session's, while 70 before have already
  // passed it and leave page 2 open. Eighty characters just fill the last line; it takes the next
  // one, y, to move the paper on.
  const std::vector<Case> cases = {
      {"65 lines leave page 1 open", "", {lines(65)}, {{}}},
      {"the 66th line feed completes page 1", "", {lines(65), "last\r\n"}, {{}, {1}}},
      {"a form feed completes the page at once", "", {"a\r\n\f", "b\f"}, {{1}, {2}}},
      {"two pages in one piece", "", {lines(132)}, {{1, 2}}},
      {"a full 80 columns of the last line run onto the next page",
       "",
       {lines(65) + std::string(80, 'x'), "y"},
       {{}, {1}}},
      {"pages of earlier runs are not this session's", lines(70), {"more\r\n"}, {{}}},
      {"a page an earlier run began is completed by this one", lines(60), {lines(6)}, {{1}}},
      {"the byte file's earlier form feed counts its page as out", "a\f", {"b\f"}, {{2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CompletedPages pages(c.earlier);
    // Each piece needs its own entry in completed, an empty one where no page ends.
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      std::vector<int> numbers;
      for (const NumberedPage& page : pages.feed(c.pieces[i])) numbers.push_back(page.number);
      EXPECT_EQ(numbers, c.completed[i]) << "piece " << i;
    }
  }
}

TEST(CompletedPages, TheUnfinishedPageIsOneThisSessionStruckOn) {
  CompletedPages nothing_sent(lines(3));
  EXPECT_EQ(nothing_sent.unfinished_page(), std::nullopt) << "an earlier run's page stays";

  CompletedPages feeds_only("");
  // The 66 lines complete page 1, so the line feeds and spaces after them fall on page 2 and leave
  // no mark there.
  feeds_only.feed(lines(66) + "\r\n\r\n   \r\n");
  EXPECT_EQ(feeds_only.unfinished_page(), std::nullopt) << "blank paper is no page to print";

  CompletedPages continued(lines(3));
  continued.feed("x\r\n");
  ASSERT_TRUE(continued.unfinished_page().has_value());
  EXPECT_EQ(continued.unfinished_page()->number, 1);
  EXPECT_EQ(first_line(continued.unfinished_page()->page), "line1") << "with the earlier lines";

  CompletedPages second("");
  second.feed(lines(67));
  ASSERT_TRUE(second.unfinished_page().has_value());
  EXPECT_EQ(second.unfinished_page()->number, 2);
  EXPECT_EQ(first_line(second.unfinished_page()->page), "line67");
}

TEST(CompletedPages, TheFirstLineNamesThePage) {
  CompletedPages pages("");
  // The first form feed ends page 1, with "second" still on it; the other ends page 2 with nothing
  // printed. A blank page ended by a form feed is thus returned, though a blank unfinished one is
  // not.
  const std::vector<NumberedPage> completed = pages.feed("\r\n\r\n    Dear Sir,\r\nsecond\f\f");
  ASSERT_EQ(completed.size(), 2U);
  EXPECT_EQ(first_line(completed[0].page), "Dear Sir,");
  EXPECT_EQ(first_line(completed[1].page), "");
  // Two empty lines put the text at index 2, and the four spaces before it make no cells, so the
  // first cell is the D.
  EXPECT_EQ(completed[0].page.lines[2].cells.front().strikes.front().glyph, U'D');
}

TEST(CompletedPages, ARunOnAFreshSheetLeavesTheSheetTakenOutUnprinted) {
  const std::string earlier = lines(3);
  for (const bool fresh : {true, false}) {
    SCOPED_TRACE(fresh ? "the last sheet was taken out" : "the paper goes on");
    // The second run starts at earlier.size(), the offset of the first byte fed below. Marked
    // fresh, it leaves the three old lines on page 1 and prints on page 2; otherwise it goes on
    // below them on page 1, whose first line is still line1.
    CompletedPages pages(earlier, {{0, false}, {earlier.size(), fresh}});
    EXPECT_TRUE(pages.feed("new\r\n").empty()) << "the earlier sheet is not this run's";
    const std::optional<NumberedPage> unfinished = pages.unfinished_page();
    ASSERT_TRUE(unfinished.has_value());
    EXPECT_EQ(unfinished->number, fresh ? 2 : 1);
    EXPECT_EQ(first_line(unfinished->page), fresh ? "new" : "line1");
  }
}

}  // namespace
}  // namespace clacker::paper
