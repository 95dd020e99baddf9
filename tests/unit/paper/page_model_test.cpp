/*
 * Feeds printer byte streams, escape sequences included, to the page model and compares the
 * resulting pages with expected text, cell positions, widths and styles. Table-driven tests cover
 * single commands on short streams, first as plain text and then cell by cell, since text alone
 * shows neither style nor width. Later tests drive a PagePrinter directly: its state carries over
 * from one feed to the next, so they cut the same stream at many places and expect the same paper.
 * The last ones cover finished pages being taken out, runs that restart the printer at a byte
 * offset, and the bound on strikes per place.
 */
#include "paper/model/page_model.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace clacker::paper {
namespace {

using namespace std::string_literals;

// The first strike of each place, as the text view shows it.
std::string text_of(std::string_view stream) {
  return paper_text(render_pages(stream));
}

// Matches the exact left edge, so a cell that covers x but begins before it is not found, and the
// caller gets null. The pointer leads into pages, which must outlive it. A page or line out of
// range throws through at() instead of giving null.
const Cell* cell_at(const std::vector<Page>& pages, std::size_t page, std::size_t line, int x) {
  for (const Cell& cell : pages.at(page).lines.at(line).cells) {
    if (cell.x_units == x) return &cell;
  }
  return nullptr;
}

// The text view shows neither style nor width, so many cases put a letter after a command: if the
// command took too few or too many bytes, a stray character would appear or the b would go
// missing.
TEST(PageModel, WhereTheTextLands) {
  struct Case {
    std::string_view name;
    std::string stream;
    std::string text;
  };
  // The parentheses matter: with braces this would be a string of two characters, the one with
  // code 80 and an x.
  const std::string x80(80, 'x');
  // Literals are split after a hex escape because it would otherwise swallow a following hex digit
  // such as b or E. The s suffix keeps a NUL in the string; without it the stream would end there.
  // As an example, ESC K with the bytes 3 and 0 announces three data bytes, so xyz is skipped and
  // b prints next to a. In the carriage return case with cancel, abc is already printed, three
  // spaces pass over it, and d lands in the fourth column.
  const Case cases[] = {
      {"typewriter lines", "abc\r\nde\r\n", "abc\nde\n"},
      {"blank line between", "a\r\n\r\nb\r\n", "a\n\nb\n"},
      {"line feed returns the head", "ab\ncd", "ab\ncd\n"},
      {"carriage return goes back on the same line", "abc\r   d", "abcd\n"},
      {"an underscore struck first still shows the letter", "_\ba", "a\n"},
      {"tab stops every 8", "a\tb\tc", "a       b       c\n"},
      {"tab from a stop goes to the next", "12345678\tb", "12345678        b\n"},
      {"tab past the last stop is ignored", std::string(75, '.') + "\tZ",
       std::string(75, '.') + "Z\n"},
      {"backspace at the margin is ignored", "\bab", "ab\n"},
      {"80 columns fit, the 81st wraps", x80 + "y", x80 + "\ny\n"},
      {"a 200-column line wraps at 80", std::string(200, 'z'),
       std::string(80, 'z') + "\n" + std::string(80, 'z') + "\n" + std::string(40, 'z') + "\n"},
      {"cancel takes back the unprinted text", "keep\r\ngone\x18new", "keep\nnew\n"},
      {"cancel keeps what a carriage return printed", "abc\r\x18   d", "abcd\n"},
      {"deselected bytes are ignored",
       "a\x13hidden\x1b"
       "E\x11"
       "b",
       "ab\n"},
      {"unknown escape costs its letter only", "a\x1b~b", "ab\n"},
      {"escape with a parameter",
       "a\x1b-\x01"
       "b\x1b-0c",
       "abc\n"},
      {"escape with two parameters",
       "a\x1b$\x10\x00"
       "b"s,
       "ab\n"},
      {"page length with a NUL",
       "a\x1b"
       "C\x00\x0b"
       "b"s,
       "ab\n"},
      {"tabs set until NUL",
       "a\x1b"
       "D\x08\x10\x00"
       "b"s,
       "ab\n"},
      {"graphics data skipped",
       "a\x1bK\x03\x00"
       "xyz"
       "b"s,
       "ab\n"},
      {"bit image data skipped",
       "a\x1b*\x00\x02\x00"
       "\x0d\x0a"
       "b"s,
       "ab\n"},
      {"user-defined characters skipped", "a\x1b&\x00\x41\x42"s + std::string(24, 'q') + "b",
       "ab\n"},
      {"extended command skipped by its length",
       "a\x1b(U\x01\x00\x0a"
       "b"s,
       "ab\n"},
      {"other controls print nothing",
       "a\x07\x01\x0b\x1f"
       "b",
       "ab\n"},
      {"code page 437 glyphs", "\x82\x9c\xb0\xc9\xcd\x7f", "é£░╔═⌂\n"},
      {"double width for the line ends with it",
       "\x0e"
       "ab\r\ncd",
       "ab\ncd\n"},
      {"condensed and wide text run on in the text",
       "\x0f"
       "ab cd\x12\x0e"
       "ef",
       "ab cdef\n"},
      {"an empty stream is one blank page", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(text_of(c.stream), c.text) << c.name;
}

TEST(PageModel, PagesFollowTheFeeds) {
  struct Case {
    std::string_view name;
    std::string stream;
    std::size_t pages;
    std::size_t page_of_b;
    std::size_t line_of_b;
  };
  std::string lines65;
  for (int i = 0; i < 65; ++i) lines65 += "a\r\n";
  const Case cases[] = {
      {"line 66 is the last of page 1", lines65 + "b", 1, 0, 65},
      {"a feed at line 66 starts page 2", lines65 + "a\r\nb", 2, 1, 0},
      {"a full page alone makes no second page", lines65 + "b\r\n", 1, 0, 65},
      {"form feed", "a\fb", 2, 1, 0},
      {"form feed on a fresh page ejects it blank", "a\f\fb", 3, 2, 0},
      {"form feed at the end makes no blank page", "b\f", 1, 0, 0},
      {"a blank line is paper fed onto the page", "b\f\r\n", 2, 0, 0},
  };
  for (const Case& c : cases) {
    const std::vector<Page> pages = render_pages(c.stream);
    EXPECT_EQ(pages.size(), c.pages) << c.name;
    // The page count is tested first because at() would throw on a missing page and end the test
    // without the case's name.
    const Cell* b =
        pages.size() > c.page_of_b ? cell_at(pages, c.page_of_b, c.line_of_b, 0) : nullptr;
    ASSERT_NE(b, nullptr) << c.name;
    EXPECT_EQ(b->strikes.front().glyph, U'b') << c.name;
  }
}

// The head strikes a at 0 and b at 12, steps back to 12 for the underscore, then returns to 0 for
// X. A second strike joins the cell already there, and the strikes stay in the order they were
// made.
TEST(PageModel, OverstrikesStayOnTheirPlace) {
  const std::vector<Page> pages = render_pages("ab\b_\rX\r\n");
  const Line& line = pages[0].lines[0];
  ASSERT_EQ(line.cells.size(), 2u);
  EXPECT_EQ(line.cells[0].strikes, (std::vector<Strike>{{U'a', {}}, {U'X', {}}}));
  EXPECT_EQ(line.cells[1].strikes, (std::vector<Strike>{{U'b', {}}, {U'_', {}}}));
  EXPECT_EQ(line.cells[1].x_units, 12);
}

// The place of b gives away the width of the a before it: 12 units in pica, 10 in elite, 7
// condensed, and twice that in double width. After the reset, b sits at 14 because the a was
// condensed and double width, yet is itself 12 wide again.
TEST(PageModel, StylesAndWidths) {
  struct Case {
    std::string_view name;
    std::string stream;  // the letter b is the one looked at
    int x_units;
    int width_units;
    Style style;
  };
  // The master select byte is 128 + 64 + 8, three bits for the three styles expected. In the last
  // case the command to end bold arrives while the printer is deselected, so it is ignored and b
  // is still bold.
  const Case cases[] = {
      {"plain", "ab", 12, 12, {}},
      {"bold",
       "a\x1b"
       "Eb",
       12,
       12,
       {.bold = true}},
      {"bold off",
       "\x1b"
       "Ea\x1b"
       "Fb",
       12,
       12,
       {}},
      {"double strike prints darker", "a\x1bGb", 12, 12, {.bold = true}},
      {"italic",
       "a\x1b"
       "4b",
       12,
       12,
       {.italic = true}},
      {"italic off",
       "\x1b"
       "4a\x1b"
       "5b",
       12,
       12,
       {}},
      {"underline", "a\x1b-1b", 12, 12, {.underline = true}},
      {"double width",
       "a\x1bW\x01"
       "b",
       12,
       24,
       {}},
      {"double width off", "\x1bW1a\x1bW0b", 24, 12, {}},
      {"one line double width",
       "\x0e"
       "ab",
       24,
       24,
       {}},
      {"shift out cancelled",
       "\x0e"
       "a\x14"
       "b",
       24,
       12,
       {}},
      {"condensed",
       "\x0f"
       "ab",
       7,
       7,
       {}},
      {"condensed off",
       "\x0f"
       "a\x12"
       "b",
       7,
       12,
       {}},
      {"elite", "\x1bMab", 10, 10, {}},
      {"master select",
       "a\x1b!\xc8"
       "b",
       12,
       12,
       {.bold = true, .italic = true, .underline = true}},
      {"reset",
       "\x1b"
       "E\x1b-1\x0f\x1bW1a\x1b@b",
       14,
       12,
       {}},
      {"styles pass a deselected stretch",
       "\x1b"
       "E\x13\x1b"
       "F\x11"
       "ab",
       12,
       12,
       {.bold = true}},
  };
  for (const Case& c : cases) {
    const std::vector<Page> pages = render_pages(c.stream);
    // Looking b up at its expected place is itself the position check: a wrong advance gives null
    // here.
    const Cell* b = cell_at(pages, 0, 0, c.x_units);
    ASSERT_NE(b, nullptr) << c.name;
    EXPECT_EQ(b->strikes.front().glyph, U'b') << c.name;
    EXPECT_EQ(b->width_units, c.width_units) << c.name;
    EXPECT_EQ(b->strikes.front().style, c.style) << c.name;
  }
}

TEST(PageModel, UnderlinedSpacesAreKept) {
  const std::vector<Page> pages = render_pages("\x1b-1a b\x1b-0 c");
  const Line& line = pages[0].lines[0];
  // The four are a, the underlined space, b and c.
  ASSERT_EQ(line.cells.size(), 4u);  // the plain space leaves nothing
  EXPECT_EQ(line.cells[1].strikes.front(), (Strike{U' ', {.underline = true}}));
}

// The cuts fall inside escapes, between a count and its data, and within the data, so a half-read
// command must survive until the next feed. The first and last splits also feed an empty piece.
TEST(PageModel, FeedingInPiecesIsFeedingWhole) {
  const std::string stream =
      "a\x1b-1b\x1bK\x02\x00xy\x1b"
      "C\x00\x05"
      "c\r\n\x0e"
      "d\fe"s;
  const std::string whole = text_of(stream);
  for (std::size_t split = 0; split <= stream.size(); ++split) {
    PagePrinter printer;
    printer.feed(std::string_view(stream).substr(0, split));
    printer.feed(std::string_view(stream).substr(split));
    EXPECT_EQ(paper_text(printer.pages()), whole) << "split at " << split;
  }
}

// Pages taken as they finish, wherever the stream is cut, are the paper; the printer keeps only
// what is not finished.
TEST(PageModel, FinishedPagesAreHandedOutOnce) {
  std::string stream;
  // Fills two pages and five lines of a third. The first form feed below ends that page, the
  // second ejects a blank fourth, and the closing text lands on the fifth.
  for (int line = 0; line < 2 * kLinesPerPage + 5; ++line)
    stream += "l" + std::to_string(line) + "\r\n";
  stream += "\f\fafter two form feeds\r\n";
  const std::vector<Page> whole = render_pages(stream);
  // A piece of one byte cuts at every possible place, while the whole stream at once makes several
  // pages finish in a single feed.
  for (const std::size_t piece :
       {std::size_t{1}, std::size_t{7}, std::size_t{500}, stream.size()}) {
    PagePrinter printer;
    std::vector<Page> taken;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      printer.feed(std::string_view(stream).substr(at, piece));
      for (Page& page : printer.take_finished()) taken.push_back(std::move(page));
      EXPECT_LE(printer.pages().size(), 1u) << "pieces of " << piece;
    }
    EXPECT_EQ(printer.pages_taken(), static_cast<int>(taken.size()));
    // The page still in progress is not among the finished ones, so it is added last to complete
    // the paper.
    const std::span<const Page> rest = printer.pages();
    taken.insert(taken.end(), rest.begin(), rest.end());
    ASSERT_EQ(taken.size(), whole.size()) << "pieces of " << piece;
    EXPECT_EQ(paper_text(taken), paper_text(whole)) << "pieces of " << piece;
  }

  // A page not begun after the taken ones is no page yet.
  PagePrinter printer;
  printer.feed("one\r\n\f");
  EXPECT_EQ(printer.take_finished().size(), 1u);
  EXPECT_TRUE(printer.pages().empty());
  printer.feed("two");
  EXPECT_EQ(printer.pages().size(), 1u);
}

// Each run of the printer begins as at power-on; the same bytes in one run keep the state.
TEST(PageModel, EachRunBeginsAsThePrinterAtPowerOn) {
  struct Case {
    std::string_view name;
    std::string first_run;   // ends in the state that must not carry over
    std::string in_one_run;  // the text of both runs' bytes as one run
  };
  // The third column shows that the state really would carry over. ESC - takes the t as its
  // parameter and leaves "wo"; the graphics command waits for 16 bytes and swallows all five of
  // the second run.
  const Case cases[] = {
      {"deselected", "one\r\n\x13", "one\n"},
      {"condensed", "one\r\n\x0f", "one\ntwo\n"},
      {"double width", "one\r\n\x1bW\x01", "one\ntwo\n"},
      {"double width for the line", "one\r\n\x0e", "one\ntwo\n"},
      {"a command waiting for its parameter", "one\r\n\x1b-", "one\nwo\n"},
      {"a command waiting for its graphics bytes", "one\r\n\x1bK\x10\x00"s, "one\n"},
      {"a command waiting for its NUL",
       "one\r\n\x1b"
       "D\x08",
       "one\n"},
      {"a lone ESC", "one\r\n\x1b", "one\no\n"},  // ESC t takes the w
      {"bold and italic",
       "one\r\n\x1b"
       "E\x1b"
       "4",
       "one\ntwo\n"},
  };
  const std::string second_run = "two\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each run start is a byte offset in the whole stream and whether the run begins on a fresh
    // sheet. Both runs here share one sheet.
    PagePrinter two_runs({{0, false}, {c.first_run.size(), false}});
    two_runs.feed(c.first_run);
    two_runs.feed(second_run);
    EXPECT_EQ(paper_text(two_runs.pages()), "one\ntwo\n");
    const Cell* t = nullptr;
    for (const Cell& cell : two_runs.pages()[0].lines[1].cells) {
      if (cell.x_units == 0) t = &cell;
    }
    ASSERT_NE(t, nullptr);
    // Condensed or bold text would read the same, so the width and style of the t are compared
    // too.
    EXPECT_EQ(t->width_units, kPicaWidthUnits);
    EXPECT_EQ(t->strikes.front().style, Style{});
    EXPECT_EQ(text_of(c.first_run + second_run), c.in_one_run) << "within a run as before";
  }
}

TEST(PageModel, ARunBeginsWhereverThePiecesEnd) {
  const std::string first_run = "one\r\n\x13";
  const std::string stream = first_run + "two\r\n";
  // The second run begins at byte 6. With an earlier cut that offset falls inside the second
  // piece, with a later one inside the first, so the printer must switch in the middle of a feed.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    PagePrinter printer({{0, false}, {first_run.size(), false}});
    printer.feed(stream.substr(0, cut));
    printer.feed(stream.substr(cut));
    EXPECT_EQ(paper_text(printer.pages()), "one\ntwo\n");
  }
}

TEST(PageModel, ARunOnAFreshSheetBeginsTheNextPageOnceTheSheetIsBegun) {
  struct Case {
    std::string_view name;
    std::string first_run;
    std::size_t pages;
    std::size_t line_of_two;  // on the last page
  };
  const Case cases[] = {
      {"after a line", "one\r\n", 2, 0},
      {"in the middle of a line", "one", 2, 0},
      {"after a form feed: the sheet is fresh already", "one\r\n\f", 2, 0},
      {"at the start of the paper", "", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PagePrinter printer({{0, false}, {c.first_run.size(), true}});
    printer.feed(c.first_run);
    printer.feed("two\r\n");
    const std::span<const Page> pages = printer.pages();
    ASSERT_EQ(pages.size(), c.pages);
    ASSERT_FALSE(pages.back().lines[c.line_of_two].cells.empty());
    EXPECT_EQ(shown_glyph(pages.back().lines[c.line_of_two].cells.front()), U't');
  }
  // The second run starts at byte 5, just where "one" and its line end stop, and none of its bytes
  // has been fed yet.
  PagePrinter printer({{0, false}, {5, true}});
  printer.feed("one\r\n");
  EXPECT_EQ(printer.take_finished().size(), 1U) << "the sheet taken out is finished at once";
}

// Fed up to each page's end and taken page by page, the text is the paper's, and no more than
// one page is ever held: whatever the bytes, even a run of form feeds.
TEST(PageModel, APaperTakenPageByPageIsTheSameTextInTheMemoryOfOnePage) {
  std::string stream;
  for (int line = 0; line < 3 * kLinesPerPage; ++line) {
    stream += line % 7 == 3 ? "\r\n" : "l" + std::to_string(line) + "\r\n";
  }
  // The lines above fill three pages exactly, so each of these form feeds ejects a blank page. The
  // closing double width command leaves a state that the second run must drop.
  stream += std::string(500, '\f') + "after the form feeds\r\n\r\n\r\n\x1bW\x01";
  // A second run on a fresh sheet, which begins at its offset here as it does when fed whole.
  const std::string second_run = "second run\r\n";
  // Must come before the second run is appended, as the stream's length up to here is that run's
  // offset.
  const std::vector<RunStart> runs = {{0, false}, {stream.size(), true}};
  stream += second_run;
  PagePrinter printer(runs);
  PaperText text;
  std::string streamed;
  const auto out = [&](std::string_view piece) { streamed += piece; };
  for (std::string_view rest = stream; !rest.empty();) {
    const std::size_t fed = printer.feed_to_page_end(rest);
    // Without progress the loop would never end.
    ASSERT_GT(fed, 0u);
    rest.remove_prefix(fed);
    const std::vector<Page> finished = printer.take_finished();
    EXPECT_LE(finished.size(), 1u);
    for (const Page& page : finished) text.add(page, out);
  }
  // The last page has not finished, so it is added from what the printer still holds, after all
  // the taken ones.
  for (const Page& page : printer.pages()) text.add(page, out);
  PagePrinter whole(runs);
  whole.feed(stream);
  EXPECT_EQ(streamed, paper_text(whole.pages()));
  EXPECT_EQ(printer.pages_taken() + printer.pages().size(), whole.pages().size());
  // The text takes the first line of its page, and the other 65 come out as blank lines once the
  // next page has text.
  EXPECT_TRUE(streamed.ends_with("after the form feeds\n" + std::string(kLinesPerPage - 1, '\n') +
                                 "second run\n"))
      << "the blank lines held, then given; the second run in pica, on a sheet of its own";
  EXPECT_EQ(printer.pages().size(), 1U);
}

// A place struck again and again, without a line end between, keeps a bounded number of strikes;
// a cancel takes back only what was kept.
TEST(PageModel, APlaceStruckForEverHoldsBoundedStrikes) {
  std::string stream = "a";
  // Each backspace returns the head to column 0, so all 10000 strikes land on the a. The first
  // strike is among those kept, which is why the a is still in front.
  for (int strike = 0; strike < 10000; ++strike) stream += "\bx";
  const std::vector<Page> pages = render_pages(stream);
  const Cell* a = cell_at(pages, 0, 0, 0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->strikes.size(), kStrikesPerPlace);
  EXPECT_EQ(a->strikes.front().glyph, U'a');
  EXPECT_EQ(text_of(stream + "\x18"), "") << "the cancel takes back every kept strike";
}

}  // namespace
}  // namespace clacker::paper
