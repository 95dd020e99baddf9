/*
 * Turns a printer's byte stream into pages of struck glyphs, and pages into plain text. Each byte
 * enters through take(), and interpret() sends it on by the parse state: to a command being
 * received, to data being skipped, or, as text, to control() or print(). These share one head
 * position (page_, line_, x_units_), at which print() adds its strikes. pages_ begins with page
 * number taken_, so an index into it is a page number less taken_. The text functions at the end
 * read pages only and use none of the printer's state.
 */
#include "paper/model/page_model.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "charset/cp437.hpp"

namespace clacker::paper {
namespace {

constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kFormFeed = 12;
constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kShiftOut = 14;  // double width for the rest of the line
constexpr std::uint8_t kShiftIn = 15;   // condensed
constexpr std::uint8_t kSelect = 17;
constexpr std::uint8_t kCondensedOff = 18;
constexpr std::uint8_t kDeselect = 19;
constexpr std::uint8_t kShiftOutOff = 20;
constexpr std::uint8_t kCancelLine = 24;
constexpr std::uint8_t kEscape = 27;

constexpr int kTabStopCharacters = 8;

// How an escape command goes on after its letter. Letters not listed take nothing more, so an
// unknown command costs its letter only.
enum class Shape { letter_only, fixed, until_nul, column_data, characters };
struct CommandShape {
  Shape shape = Shape::letter_only;
  std::size_t parameters = 0;
};

// The parameters counted here are the bytes to collect before finish_command() runs; data that
// follows them is measured later by expect_data(). A wrong count would make the rest of a command
// print as text, or swallow text that follows it.
CommandShape shape_of(std::uint8_t letter) {
  switch (letter) {
    case '-':
    case 'W':
    case '!':
    case '3':
    case 'A':
    case 'J':
    case 'j':
    case 'N':
    case 'Q':
    case 'l':
    case 'R':
    case 't':
    case 'x':
    case 'k':
    case 'p':
    case 'S':
    case 'U':
    case 's':
    case 'a':
    case ' ':
    case 'r':
    case 'i':
    case '/':
    case 'C':
    case '+':
    case '%':
    case 'I':
    case 'w':
    case 'q':
    case 0x19:
      return {Shape::fixed, 1};
    case '$':
    case '\\':
    case '?':
    case 'c':
    case 'e':
    case 'f':
      return {Shape::fixed, 2};
    case ':':
      return {Shape::fixed, 3};
    case 'D':
    case 'B':
      return {Shape::until_nul, 0};
    case 'b':
      return {Shape::until_nul, 1};
    case 'K':
    case 'L':
    case 'Y':
    case 'Z':
      return {Shape::column_data, 2};
    case '*':
    case '^':
      return {Shape::column_data, 3};
    case '(':
      return {Shape::column_data, 3};
    case '&':
      return {Shape::characters, 3};
    default:
      return {};
  }
}

// The parameter may be the number or its digit. Any other value is neither on nor off, and the
// mode then stays as it was.
bool switch_on(std::uint8_t parameter) {
  return parameter == 1 || parameter == '1';
}
bool switch_off(std::uint8_t parameter) {
  return parameter == 0 || parameter == '0';
}

}  // namespace

PagePrinter::PagePrinter(std::vector<RunStart> runs) : runs_(std::move(runs)), pages_(1) {
  begin_runs();
}

void PagePrinter::begin_runs() {
  // A run begins as soon as the bytes before it are in, so that a run that starts on a fresh
  // sheet finishes the page before it without waiting for its own first byte.
  while (next_run_ < runs_.size() && runs_[next_run_].offset <= offset_) {
    // Two runs may share an offset when the first is empty, hence the loop: each gets its own
    // power-on.
    power_on(runs_[next_run_].fresh_sheet);
    ++next_run_;
  }
  next_run_at_ = next_run_ < runs_.size() ? runs_[next_run_].offset : UINT64_MAX;
}

// As the printer is switched on: every mode off and nothing half received. The paper stays
// where it is, and so does the head, unless the sheet was taken out.
void PagePrinter::power_on(bool fresh_sheet) {
  // A sheet on which nothing has happened yet is already fresh, so no empty page is put out for
  // it.
  if (fresh_sheet && moved_on_page_) next_page();
  reset();
  deselected_ = false;
  parse_ = Parse::text;
  letter_ = 0;
  parameters_.clear();
  parameters_wanted_ = 0;
  data_left_ = 0;
  // A cancel in the new run must not take back strikes of the run before.
  unprinted_.clear();
}

std::span<const Page> PagePrinter::pages() const {
  // The pages before the current one have come out whole; the current one once it is begun.
  const std::size_t shown = static_cast<std::size_t>(page_ - taken_) + (moved_on_page_ ? 1 : 0);
  return std::span<const Page>(pages_).first(taken_ == 0 ? std::max(shown, std::size_t{1}) : shown);
}

// Moves out the pages before the current one, which then becomes the first in pages_. Spans got
// from pages() earlier are no longer valid after this.
std::vector<Page> PagePrinter::take_finished() {
  const auto finished = pages_.begin() + (page_ - taken_);
  std::vector<Page> taken(std::make_move_iterator(pages_.begin()),
                          std::make_move_iterator(finished));
  pages_.erase(pages_.begin(), finished);
  taken_ = page_;
  return taken;
}

Line& PagePrinter::current_line() {
  return pages_[static_cast<std::size_t>(page_ - taken_)].lines[static_cast<std::size_t>(line_)];
}

void PagePrinter::feed(std::string_view bytes) {
  for (const char byte : bytes) take(static_cast<std::uint8_t>(byte));
}

std::size_t PagePrinter::feed_to_page_end(std::string_view bytes) {
  const int page_before = page_;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    take(static_cast<std::uint8_t>(bytes[at]));
    // The byte that ends the page may already have printed on the next one, as when a character
    // wraps at the end of the last line. It counts as taken and must not be fed again.
    if (page_ != page_before) return at + 1;
  }
  return bytes.size();
}

void PagePrinter::take(std::uint8_t byte) {
  interpret(byte);
  // The byte is interpreted before it is counted, so a run at offset 100 begins right after the
  // hundredth byte, at index 99, has had its effect.
  if (++offset_ == next_run_at_) begin_runs();
}

void PagePrinter::interpret(std::uint8_t byte) {
  switch (parse_) {
    case Parse::command:
      command(byte);
      return;
    case Parse::parameters:
      parameters_.push_back(static_cast<char>(byte));
      // A zero after this letter announces one more byte: 'C' 0 11 takes two parameters, 'C' 66
      // only one. The count must grow before the comparison below, or the 11 would be read as
      // text.
      if (letter_ == 'C' && parameters_.size() == 1 && byte == 0) ++parameters_wanted_;
      if (parameters_.size() == parameters_wanted_) finish_command();
      return;
    case Parse::until_nul:
      if (byte == 0) parse_ = Parse::text;
      return;
    case Parse::data:
      if (--data_left_ == 0) parse_ = Parse::text;
      return;
    case Parse::text:
      break;
  }
  // Only text is checked here, since a command or its data is received whole before a deselect can
  // be seen. While deselected even an escape is ignored, so its letter and parameters are dropped
  // one by one as well.
  if (deselected_) {
    if (byte == kSelect) deselected_ = false;
    return;
  }
  if (byte < 32) {
    control(byte);
  } else {
    print(byte);
  }
}

void PagePrinter::control(std::uint8_t byte) {
  switch (byte) {
    case kCarriageReturn:
      carriage_return();
      break;
    case kLineFeed:
      line_feed();
      break;
    case kFormFeed:
      next_page();
      break;
    case kBackspace:
      // The step is the width in force now, not that of the character passed over. Nearer to the
      // margin than one such step, the head stays.
      if (x_units_ >= character_width()) x_units_ -= character_width();
      break;
    case kTab: {
      const int stop = kTabStopCharacters * pitch_width();
      // From 100 in pica the stops are 96 apart, so the head goes to (100 / 96 + 1) * 96 = 192;
      // from 96 exactly it also goes to 192. From 870 the next stop would be 960, the line's end,
      // and the head stays. Double width does not spread the stops.
      const int next = (x_units_ / stop + 1) * stop;
      if (next < kLineWidthUnits) x_units_ = next;
      break;
    }
    case kShiftOut:
      one_line_wide_ = true;
      break;
    case kShiftOutOff:
      one_line_wide_ = false;
      break;
    case kShiftIn:
      condensed_ = true;
      break;
    case kCondensedOff:
      condensed_ = false;
      break;
    case kDeselect:
      deselected_ = true;
      break;
    // Takes back one strike for each entry in unprinted_, and the cell too once it is empty, since
    // a cell must hold a strike. For "AB", a carriage return, "C" and a cancel, only the C over
    // the A goes, because the carriage return had emptied the list. The entries belong to the
    // current line, as each move to another line clears them.
    case kCancelLine: {
      Line& line = current_line();
      for (auto struck = unprinted_.rbegin(); struck != unprinted_.rend(); ++struck) {
        const auto cell = std::find_if(line.cells.begin(), line.cells.end(), [&](const Cell& c) {
          return std::pair{c.x_units, c.width_units} == *struck;
        });
        if (cell == line.cells.end()) continue;
        cell->strikes.pop_back();
        if (cell->strikes.empty()) line.cells.erase(cell);
      }
      unprinted_.clear();
      x_units_ = 0;
      break;
    }
    case kEscape:
      parse_ = Parse::command;
      break;
    default:
      break;  // the bell and the rest print nothing and move nothing
  }
}

void PagePrinter::command(std::uint8_t letter) {
  letter_ = letter;
  parameters_.clear();
  const CommandShape shape = shape_of(letter);
  parameters_wanted_ = shape.parameters;
  // With no parameters to wait for, the command is finished on its letter; waiting would take the
  // next text byte for a parameter.
  if (parameters_wanted_ == 0) {
    finish_command();
  } else {
    parse_ = Parse::parameters;
  }
}

void PagePrinter::finish_command() {
  parse_ = Parse::text;
  if (!expect_data()) apply_setting();
}

std::uint8_t PagePrinter::parameter(std::size_t i) const {
  return static_cast<std::uint8_t>(parameters_[i]);
}

// A count in two parameters, low byte first.
std::size_t PagePrinter::count_at(std::size_t low) const {
  return static_cast<std::size_t>(parameter(low)) +
         256 * static_cast<std::size_t>(parameter(low + 1));
}

// Even a command whose data turns out to be empty returns true, so that it never reaches
// apply_setting().
bool PagePrinter::expect_data() {
  switch (shape_of(letter_).shape) {
    case Shape::until_nul:
      parse_ = Parse::until_nul;
      return true;
    case Shape::column_data: {
      std::size_t bytes = 0;
      if (letter_ == '*') {
        const std::uint8_t mode = parameter(0);
        // The mode gives the bytes in each column: mode 33 with the count bytes 44 and 1 is 300
        // columns of 3 bytes, so 900 bytes are skipped.
        bytes = count_at(1) * (mode >= 64 ? 6 : mode >= 32 ? 3 : 1);
      } else if (letter_ == '^') {
        bytes = count_at(1) * 2;
      } else if (letter_ == '(') {
        bytes = count_at(1);
      } else {
        bytes = count_at(0);
      }
      // With a count of zero the data state must not be entered: interpret() subtracts before it
      // compares, so the unsigned count would wrap and the text after it would be lost.
      if (bytes > 0) {
        data_left_ = bytes;
        parse_ = Parse::data;
      }
      return true;
    }
    case Shape::characters: {
      // NUL, first code, last code; then an attribute and 11 columns for each character.
      const int first = parameter(1);
      const int last = parameter(2);
      if (last >= first) {
        // Codes 65 to 67 make 3 * 12 = 36 bytes to skip.
        data_left_ = static_cast<std::size_t>(last - first + 1) * 12;
        parse_ = Parse::data;
      }
      return true;
    }
    case Shape::letter_only:
    case Shape::fixed:
      break;
  }
  return false;
}

void PagePrinter::apply_setting() {
  switch (letter_) {
    case '@':
      reset();
      break;
    case 'E':
      emphasized_ = true;
      break;
    case 'F':
      emphasized_ = false;
      break;
    case 'G':
      double_strike_ = true;
      break;
    case 'H':
      double_strike_ = false;
      break;
    case '4':
      italic_ = true;
      break;
    case '5':
      italic_ = false;
      break;
    case 'M':
      elite_ = true;
      break;
    case 'P':
      elite_ = false;
      break;
    case kShiftOut:
      one_line_wide_ = true;
      break;
    case kShiftIn:
      condensed_ = true;
      break;
    case '-':
      if (switch_on(parameter(0))) underline_ = true;
      if (switch_off(parameter(0))) underline_ = false;
      break;
    case 'W':
      if (switch_on(parameter(0))) double_width_ = true;
      if (switch_off(parameter(0))) double_width_ = false;
      break;
    case '!': {
      // One byte sets seven modes at once, and a clear bit switches its mode off: 0x21 leaves
      // elite and double width on and the other five off. The one-line width is not touched.
      const std::uint8_t mode = parameter(0);
      elite_ = (mode & 0x01) != 0;
      condensed_ = (mode & 0x04) != 0;
      emphasized_ = (mode & 0x08) != 0;
      double_strike_ = (mode & 0x10) != 0;
      double_width_ = (mode & 0x20) != 0;
      italic_ = (mode & 0x40) != 0;
      underline_ = (mode & 0x80) != 0;
      break;
    }
    default:
      break;  // known to the printer, but nothing that shows in text
  }
}

int PagePrinter::pitch_width() const {
  return elite_ ? (condensed_ ? 6 : 10) : (condensed_ ? 7 : kPicaWidthUnits);
}

int PagePrinter::character_width() const {
  // The two kinds of double width do not add up: a pica character is 24 wide with either or both.
  return (double_width_ || one_line_wide_) ? 2 * pitch_width() : pitch_width();
}

void PagePrinter::print(std::uint8_t code) {
  const int width = character_width();
  // A pica character at 948 ends at 960 and still fits; the next one wraps.
  if (x_units_ + width > kLineWidthUnits) {
    line_feed();  // a full line prints and the paper moves on, as after a line end
  }
  const Strike strike{charset::cp437_to_unicode(code),
                      Style{emphasized_ || double_strike_, italic_, underline_}};
  const int x = x_units_;
  x_units_ += width;
  moved_on_page_ = true;
  // A plain blank moves the head and begins the page but leaves no cell, so cells hold only what
  // inks or underlines.
  if (blank(strike.glyph) && !strike.style.underline) return;

  Line& line = current_line();
  auto place = std::lower_bound(line.cells.begin(), line.cells.end(), x,
                                [](const Cell& cell, int wanted) { return cell.x_units < wanted; });
  while (place != line.cells.end() && place->x_units == x && place->width_units != width) ++place;
  if (place != line.cells.end() && place->x_units == x) {
    if (place->strikes.size() == kStrikesPerPlace) return;  // nothing to take back by a cancel
    place->strikes.push_back(strike);
  } else {
    line.cells.insert(place, Cell{x, width, {strike}});
  }
  unprinted_.emplace_back(x, width);
}

void PagePrinter::carriage_return() {
  x_units_ = 0;
  // From here the line counts as printed, and a later cancel cannot reach these strikes.
  unprinted_.clear();
}

void PagePrinter::line_feed() {
  carriage_return();  // the head goes back to the margin with every feed
  one_line_wide_ = false;
  moved_on_page_ = true;
  // The 66th feed ends the page, and next_page() then marks the new one as not begun, so pages()
  // does not show it yet.
  if (++line_ == kLinesPerPage) next_page();
}

void PagePrinter::next_page() {
  carriage_return();
  one_line_wide_ = false;
  line_ = 0;
  ++page_;
  moved_on_page_ = false;
  if (pages_.size() <= static_cast<std::size_t>(page_ - taken_)) pages_.emplace_back();
}

void PagePrinter::reset() {
  emphasized_ = double_strike_ = italic_ = underline_ = false;
  condensed_ = elite_ = double_width_ = one_line_wide_ = false;
}

std::vector<Page> render_pages(std::string_view bytes) {
  PagePrinter printer;
  printer.feed(bytes);
  const std::span<const Page> pages = printer.pages();
  // Copied, because the span points into the local printer.
  return {pages.begin(), pages.end()};
}

char32_t shown_glyph(const Cell& cell) {
  // The letter of an underlined letter, whichever was struck first.
  auto shown = std::find_if(cell.strikes.begin(), cell.strikes.end(),
                            [](const Strike& s) { return !blank(s.glyph) && s.glyph != U'_'; });
  if (shown == cell.strikes.end()) {
    shown = std::find_if(cell.strikes.begin(), cell.strikes.end(),
                         [](const Strike& s) { return !blank(s.glyph); });
  }
  return shown == cell.strikes.end() ? U' ' : shown->glyph;
}

std::string PaperText::line_text(const Line& line) {
  std::string row;
  int column = 0;
  int end_units = 0;
  for (const Cell& cell : line.cells) {
    const char32_t shown = shown_glyph(cell);
    if (blank(shown)) continue;
    // Neighbouring places run on whatever their width; a gap is at least one blank and reaches
    // the pica column of the place.
    const int at =
        cell.x_units > end_units ? std::max(cell.x_units / kPicaWidthUnits, column + 1) : column;
    row.append(static_cast<std::size_t>(at - column), ' ');
    row += charset::utf8_bytes(shown);
    column = at + 1;
    end_units = std::max(end_units, cell.x_units + cell.width_units);
  }
  return row;
}

const char* PaperText::blanks() {
  // Made once and kept, so the views that add() cuts from it stay valid. 600 blank lines go out as
  // 256, 256 and 88.
  static const std::string line_ends(kBlanks, '\n');
  return line_ends.data();
}

std::string paper_text(std::span<const Page> pages) {
  std::string text;
  // One object for all pages, so blank lines at the foot of a page are carried into the next;
  // those still counted at the end are dropped with it.
  PaperText paper;
  for (const Page& page : pages) paper.add(page, [&](std::string_view piece) { text += piece; });
  return text;
}

}  // namespace clacker::paper
