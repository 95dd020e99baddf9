// The paper that a 9-pin, 80-column printer of the common escape-code family makes of a byte
// stream, for text: which glyph is struck where, in which style, on which line of which page.
// Pure logic: bytes in, pages out; drawing them is the PDF writer's business.
//
// Horizontal places are in 1/120 inch from the left margin, the printer's own unit: a character
// is 12 wide in pica (10 per inch), 10 in elite, 7 condensed (about 17 per inch), twice that in
// double width; the line is 960 (80 pica columns). Lines are 1/6 inch, 66 to a page.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace clacker::paper {

inline constexpr int kLinesPerPage = 66;
inline constexpr int kUnitsPerInch = 120;
inline constexpr int kLineWidthUnits = 960;
inline constexpr int kPicaWidthUnits = 12;

struct Style {
  bool bold = false;  // emphasized or double-strike: both print darker
  bool italic = false;
  bool underline = false;
  friend bool operator==(const Style&, const Style&) = default;
};

struct Strike {
  char32_t glyph = U' ';
  Style style;
  friend bool operator==(const Strike&, const Strike&) = default;
};

// A glyph that leaves the paper white.
inline bool blank(char32_t glyph) {
  return glyph == U' ' || glyph == U'\u00A0';
}

// A place where the head printed, with everything struck there in order: the first strike is
// what was printed, the rest are overstrikes (after a backspace or a carriage return). A place
// keeps at most kStrikesPerPlace: more ink on it changes nothing that shows, and a stream that
// strikes one place for ever must not cost memory for ever.
inline constexpr std::size_t kStrikesPerPlace = 16;

struct Cell {
  int x_units = 0;
  int width_units = kPicaWidthUnits;
  std::vector<Strike> strikes;  // never empty
};

// What a place shows when read as text: of its strikes the first that inks the paper, but a
// letter before an underscore; a blank when none inks it.
char32_t shown_glyph(const Cell& cell);

struct Line {
  std::vector<Cell> cells;  // by x_units; two cells share a place only in different widths
};

struct Page {
  std::array<Line, kLinesPerPage> lines;
};

// Where a run of the printer begins in the stream: each run finds the printer as at power-on,
// and one that follows a run whose last sheet was taken out of the printer begins on a fresh
// sheet.
struct RunStart {
  std::uint64_t offset = 0;  // the run's first byte
  bool fresh_sheet = false;
  friend bool operator==(const RunStart&, const RunStart&) = default;
};

// The printer: fed the stream in pieces of any size, it keeps the pages printed so far.
class PagePrinter {
 public:
  // runs: where the runs begin, in order of their offsets; the stream is one run without them.
  explicit PagePrinter(std::vector<RunStart> runs = {});

  void feed(std::string_view bytes);
  // Feeds bytes up to the one that finishes a page, or all of them; returns how many it took.
  // So a caller that takes each page as it finishes holds one page, whatever the bytes.
  std::size_t feed_to_page_end(std::string_view bytes);

  // The paper out of the printer so far and not yet taken: every page that holds a strike or
  // that the paper has moved onto, and, while none has been taken, always at least one.
  std::span<const Page> pages() const;

  // The pages that have come out whole (the paper has moved past them) since the last call, in
  // order. The printer forgets them, so that a long paper costs the memory of the current page.
  std::vector<Page> take_finished();
  int pages_taken() const { return taken_; }

 private:
  enum class Parse { text, command, parameters, until_nul, data };

  void take(std::uint8_t byte);  // every byte, at its offset in the stream
  void interpret(std::uint8_t byte);
  void control(std::uint8_t byte);
  void command(std::uint8_t letter);
  void finish_command();
  // What follows a command that carries data (until a NUL, columns of dots, characters) is set
  // to be skipped; false for a command that carries none.
  bool expect_data();
  // The print mode that a command without data sets.
  void apply_setting();
  std::uint8_t parameter(std::size_t i) const;
  std::size_t count_at(std::size_t low) const;
  void print(std::uint8_t code);
  void carriage_return();
  void line_feed();
  void next_page();
  void reset();
  void begin_runs();  // those that begin at offset_
  void power_on(bool fresh_sheet);
  Line& current_line();
  int pitch_width() const;  // without double width
  int character_width() const;

  std::vector<RunStart> runs_;
  std::size_t next_run_ = 0;       // the first of runs_ not yet begun
  std::uint64_t offset_ = 0;       // bytes fed so far
  std::uint64_t next_run_at_ = 0;  // its offset, or the largest there is

  std::vector<Page> pages_;  // from page number taken_ on
  int taken_ = 0;
  int page_ = 0;
  int line_ = 0;
  int x_units_ = 0;
  bool moved_on_page_ = false;  // the paper has fed on the current page, or the head printed

  // Strikes since the line was last printed, so that a cancel can take them back.
  std::vector<std::pair<int, int>> unprinted_;  // their x places and widths, in the order struck

  bool emphasized_ = false;
  bool double_strike_ = false;
  bool italic_ = false;
  bool underline_ = false;
  bool condensed_ = false;
  bool elite_ = false;
  bool double_width_ = false;   // until switched off
  bool one_line_wide_ = false;  // until the line ends
  bool deselected_ = false;

  Parse parse_ = Parse::text;
  std::uint8_t letter_ = 0;
  std::string parameters_;
  std::size_t parameters_wanted_ = 0;
  std::size_t data_left_ = 0;
};

// The pages of a whole stream.
std::vector<Page> render_pages(std::string_view bytes);

// The paper as UTF-8 text: every line of every page, one text line each, a character per pica
// column (condensed text runs on), trailing blanks and the blank lines after the last printed one
// left out. Of the strikes on one place the first shows, but a letter before an underscore.
std::string paper_text(std::span<const Page> pages);

// The same text made page by page as the pages come, for a paper of any length: blank lines are
// counted, not held, until a printed line follows them.
class PaperText {
 public:
  // The text that this page adds, handed to out in pieces of bounded size.
  template <typename Out>
  void add(const Page& page, Out&& out) {
    for (const Line& line : page.lines) {
      const std::string row = line_text(line);
      if (row.empty()) {
        ++blank_rows_;
        continue;
      }
      for (; blank_rows_ > 0; blank_rows_ -= std::min<std::uint64_t>(blank_rows_, kBlanks)) {
        out(std::string_view(blanks(), std::min<std::uint64_t>(blank_rows_, kBlanks)));
      }
      out(std::string_view(row));
      out(std::string_view("\n"));
    }
  }

 private:
  static constexpr std::size_t kBlanks = 256;
  static const char* blanks();
  static std::string line_text(const Line& line);
  std::uint64_t blank_rows_ = 0;
};

}  // namespace clacker::paper
