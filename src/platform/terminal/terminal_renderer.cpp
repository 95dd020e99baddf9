#include "platform/terminal/terminal_renderer.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

namespace clacker::platform {
namespace {

// PC colour number (0 to 7) -> ANSI colour number: the PC puts blue in bit 0, ANSI puts red there.
constexpr std::array<int, 8> kAnsiOfPc = {
    0,  // black
    4,  // blue
    2,  // green
    6,  // cyan
    1,  // red
    5,  // magenta
    3,  // brown (ANSI yellow)
    7,  // light grey (ANSI white)
};

constexpr std::uint16_t kSpace = 32;
constexpr std::uint8_t kNormalAttribute = 0x07;  // light grey on black
constexpr std::uint16_t kDefaultRendition = 0;

// The parametrised capabilities that take one count or place, as numbered for the cache.
enum Parametrised { kCud, kCuu, kCuf, kCub, kHpa, kVpa, kEch, kSetaf, kSetab, kParametrisedCount };

// A select graphic rendition sequence alone, "ESC [ digits and semicolons m": such sequences
// can be joined into one, which sets the same modes.
bool is_rendition(std::string_view bytes) {
  if (bytes.size() < 3 || bytes[0] != '\x1b' || bytes[1] != '[' || bytes.back() != 'm') {
    return false;
  }
  return bytes.substr(2, bytes.size() - 3).find_first_not_of("0123456789;") == std::string::npos;
}

// Appends a rendition, joined to one that out ends with (glyphs never hold an escape).
void append_rendition(std::string& out, std::string_view piece) {
  const std::size_t last = out.rfind('\x1b');
  if (!is_rendition(piece) || last == std::string::npos ||
      !is_rendition(std::string_view(out).substr(last))) {
    out += piece;
    return;
  }
  out.pop_back();
  if (out.size() == last + 2) out += '0';  // "ESC [ m" is mode 0
  out += ';';
  const std::string_view parameters = piece.substr(2, piece.size() - 3);
  out += parameters.empty() ? std::string_view("0") : parameters;
  out += 'm';
}

std::string repeated(const std::string& bytes, int count) {
  std::string out;
  for (int time = 0; time < count; ++time) out += bytes;
  return out;
}

// Renditions are made of the 16 PC colours or the terminal's own (-1) and three modes: as a number,
// below kRenditionKeys.
constexpr std::size_t kRenditionKeys = 17 * 9 * 8;
template <typename Rendition>
std::size_t rendition_key(const Rendition& rendition) {
  return (static_cast<std::size_t>(rendition.foreground + 1) * 9 +
          static_cast<std::size_t>(rendition.background + 1)) *
             8 +
         (rendition.bold ? 1U : 0U) + (rendition.blink ? 2U : 0U) + (rendition.reverse ? 4U : 0U);
}

// Cells are compared as bytes.
static_assert(std::has_unique_object_representations_v<console::Cell>);

bool same_frame(const console::ScreenFrame& a, const console::ScreenFrame& b) {
  return a.rows == b.rows && a.columns == b.columns && a.cursor_row == b.cursor_row &&
         a.cursor_column == b.cursor_column && a.cursor_shown == b.cursor_shown &&
         a.cursor_shape == b.cursor_shape && a.cells.size() == b.cells.size() &&
         std::memcmp(a.cells.data(), b.cells.data(), a.cells.size() * sizeof(console::Cell)) == 0;
}

// Keeps the shorter of two ways (an empty candidate means that way is not available).
void keep_shorter(std::optional<std::string>& best, std::string candidate) {
  if (!best || candidate.size() < best->size()) best = std::move(candidate);
}

}  // namespace

FrameRenderer::FrameRenderer(TerminalCapabilities capabilities)
    : caps_(std::move(capabilities)), parameters_(kParametrisedCount) {
  renditions_.push_back(Rendition{});
  // Attributes that differ only in what this terminal cannot show share a rendition; the first of
  // them numbers it. Found by a key of the rendition's fields, as this runs at every start.
  constexpr std::uint16_t kNone = 0xFFFF;
  std::array<std::uint16_t, kRenditionKeys> numbers;
  numbers.fill(kNone);
  numbers[rendition_key(Rendition{})] = kDefaultRendition;
  for (int attribute = 0; attribute < 256; ++attribute) {
    const Rendition rendition = rendition_from_capabilities(static_cast<std::uint8_t>(attribute));
    std::uint16_t& number = numbers[rendition_key(rendition)];
    if (number == kNone) {
      number = static_cast<std::uint16_t>(renditions_.size());
      renditions_.push_back(rendition);
    }
    rendition_of_attribute_[attribute] = number;
  }
  corner_scrolls_ = caps_.am && !caps_.xenl;
}

FrameRenderer::Rendition FrameRenderer::rendition_from_capabilities(std::uint8_t attribute) const {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  Rendition rendition;
  rendition.blink = (attribute & 0x80) != 0 && !caps_.blink.empty();
  if (caps_.colors >= 8 && !caps_.setaf.empty() && !caps_.setab.empty()) {
    // Where erasing leaves the terminal's own colours (no bce), the screen's normal light grey
    // on black is drawn in them: its blanks, most of any screen, then cost nothing to erase.
    if (!caps_.bce && (attribute & 0x7F) == kNormalAttribute) return rendition;
    rendition.foreground = kAnsiOfPc[foreground & 7];
    rendition.background = kAnsiOfPc[background];
    if (caps_.colors >= 16) {
      rendition.foreground += foreground & 8;
    } else {
      rendition.bold = (foreground & 8) != 0 && !caps_.bold.empty();
    }
  } else {
    // Monochrome: a coloured background shows as reverse video, a bright foreground as bold.
    rendition.bold = (foreground & 8) != 0 && !caps_.bold.empty();
    rendition.reverse = background != 0 && !caps_.rev.empty();
  }
  return rendition;
}

bool FrameRenderer::erasable(int rendition) const {
  // What else a terminal erases with differs from one to the next: plain colours only.
  const Rendition& wanted = renditions_[rendition];
  if (wanted.bold || wanted.blink || wanted.reverse) return false;
  return rendition == kDefaultRendition || caps_.bce;
}

const std::string& FrameRenderer::parameter(int capability, int count) const {
  static const std::array<std::string TerminalCapabilities::*, kParametrisedCount> kStrings = {
      &TerminalCapabilities::cud, &TerminalCapabilities::cuu,   &TerminalCapabilities::cuf,
      &TerminalCapabilities::cub, &TerminalCapabilities::hpa,   &TerminalCapabilities::vpa,
      &TerminalCapabilities::ech, &TerminalCapabilities::setaf, &TerminalCapabilities::setab};
  auto& cache = parameters_[capability];
  if (static_cast<std::size_t>(count) >= cache.size()) cache.resize(count + 1);
  if (!cache[count]) cache[count] = format_capability(caps_.*kStrings[capability], count);
  return *cache[count];
}

void FrameRenderer::set_rendition(int rendition, Pen& pen, std::string& out) const {
  if (pen.rendition == rendition) return;
  const Rendition& wanted = renditions_[rendition];
  const Rendition* current = pen.rendition >= 0 ? &renditions_[pen.rendition] : nullptr;
  // Modes and colours back to the terminal's own only through sgr0.
  const bool mode_off =
      current && ((current->bold && !wanted.bold) || (current->blink && !wanted.blink) ||
                  (current->reverse && !wanted.reverse) ||
                  (current->foreground >= 0 && wanted.foreground < 0) ||
                  (current->background >= 0 && wanted.background < 0));
  Rendition now = current ? *current : Rendition{};
  if (!current || mode_off) {
    out += caps_.sgr0;
    now = Rendition{};
  }
  if (wanted.bold && !now.bold) append_rendition(out, caps_.bold);
  if (wanted.blink && !now.blink) append_rendition(out, caps_.blink);
  if (wanted.reverse && !now.reverse) append_rendition(out, caps_.rev);
  if (wanted.foreground >= 0 && wanted.foreground != now.foreground) {
    append_rendition(out, parameter(kSetaf, wanted.foreground));
  }
  if (wanted.background >= 0 && wanted.background != now.background) {
    append_rendition(out, parameter(kSetab, wanted.background));
  }
  pen.rendition = rendition;
}

std::string FrameRenderer::move_bytes(int row, int column, const Pen& pen) const {
  const auto [cup, added] = cup_.try_emplace(row * 65536 + column);
  if (added) cup->second = format_capability(caps_.cup, row, column);
  std::optional<std::string> best = cup->second;
  if (row == 0 && column == 0 && !caps_.home.empty()) keep_shorter(best, caps_.home);
  if (pen.row < 0) return *best;
  // A vertical part, then a horizontal one from the column it leaves the cursor in.
  struct Vertical {
    std::string bytes;
    int column;
  };
  std::vector<Vertical> verticals;
  const int rows = row - pen.row;
  if (rows == 0) {
    verticals.push_back({"", pen.column});
  } else {
    const bool down = rows > 0;
    const std::string& one = down ? caps_.cud1 : caps_.cuu1;
    const int count = down ? rows : -rows;
    if (!one.empty()) verticals.push_back({repeated(one, count), pen.column});
    // Reverse index scrolls only at the top row, which a move up never starts from.
    if (!down && !caps_.ri.empty()) verticals.push_back({repeated(caps_.ri, count), pen.column});
    const std::string& many = parameter(down ? kCud : kCuu, count);
    if (!many.empty()) verticals.push_back({many, pen.column});
    const std::string& absolute = parameter(kVpa, row);
    if (!absolute.empty()) verticals.push_back({absolute, pen.column});
  }
  if (!caps_.cr.empty()) {
    const std::size_t plain = verticals.size();
    for (std::size_t index = 0; index < plain; ++index) {
      verticals.push_back({caps_.cr + verticals[index].bytes, 0});
    }
  }
  for (const Vertical& vertical : verticals) {
    const int from = vertical.column;
    if (from == column) {
      keep_shorter(best, vertical.bytes);
      continue;
    }
    const std::string& absolute = parameter(kHpa, column);
    if (!absolute.empty()) keep_shorter(best, vertical.bytes + absolute);
    if (from < 0) continue;  // a wrap is pending: only absolute columns are sure
    const bool right = column > from;
    const int count = right ? column - from : from - column;
    const std::string& one = right ? caps_.cuf1 : caps_.cub1;
    if (!one.empty()) keep_shorter(best, vertical.bytes + repeated(one, count));
    const std::string& many = parameter(right ? kCuf : kCub, count);
    if (!many.empty()) keep_shorter(best, vertical.bytes + many);
  }
  return *best;
}

void FrameRenderer::move(int row, int column, Pen& pen, std::string& out) const {
  if (pen.row == row && pen.column == column) return;
  out += move_bytes(row, column, pen);
  pen.row = row;
  pen.column = column;
}

void FrameRenderer::write_cells(int row, int column, int count, const Shown& cell, Pen& pen,
                                std::string& out) const {
  set_rendition(cell.rendition, pen, out);
  const std::string& glyph = caps_.glyphs[cell.code];
  std::string run = repeated(glyph, count);
  const int end = column + count;
  // Some terminals (libvterm's) leave a wrap pending after a repeat that stops one short of
  // the last column: the cell after it would land on the next row.
  if (count > 2 && !caps_.rep.empty() && glyph.size() == 1 && end != terminal_columns_ - 1) {
    std::string repeat = format_capability(caps_.rep, static_cast<unsigned char>(glyph[0]), count);
    if (!repeat.empty() && repeat.size() < run.size()) run = std::move(repeat);
  }
  out += run;
  if (end < terminal_columns_) {
    pen.column = end;
  } else if (!caps_.am) {
    pen.column = terminal_columns_ - 1;
  } else if (caps_.xenl) {
    pen.column = -1;  // the wrap waits for the next character: the column is not sure
  } else {
    pen.row = row + 1;
    pen.column = 0;
  }
}

void FrameRenderer::erase(const std::string& bytes, int rendition, Pen& pen,
                          std::string& out) const {
  set_rendition(rendition, pen, out);
  out += bytes;
}

void FrameRenderer::draw_cells(int row, int from, int to, std::span<Shown> shown, Pen& pen,
                               std::string& out) const {
  const std::span<const Shown> wanted = wanted_row(row);
  for (int column = from; column < to; ++column) {
    if (shown[column] == wanted[column]) continue;
    if (scrolling_corner(row, column)) continue;
    // Cells on the way that already show what the pen writes: rewriting them may beat a move.
    std::string way;
    if (pen.row == row && pen.column >= 0 && pen.column < column) {
      for (int between = pen.column; between < column; ++between) {
        if (wanted[between].rendition != pen.rendition || !(shown[between] == wanted[between])) {
          way.clear();
          break;
        }
        way += caps_.glyphs[wanted[between].code];
      }
    }
    if (!way.empty()) {
      const std::string moving = move_bytes(row, column, pen);
      out += way.size() <= moving.size() ? way : moving;
      pen.column = column;  // the way keeps to the pen's row
    } else {
      move(row, column, pen, out);
    }
    // A run of the same cell: repeated, or erased where it is a blank the erase can make.
    int end = column + 1;
    while (end < to && wanted[end] == wanted[column] && !(shown[end] == wanted[end]) &&
           !scrolling_corner(row, end)) {
      ++end;
    }
    const int count = end - column;
    const Shown cell = wanted[column];
    if (cell.code == kSpace && count > 3 && erasable(cell.rendition) && !caps_.ech.empty()) {
      // The erase leaves the cursor where it was: count a move past the blanks with it.
      std::string writing;
      Pen writing_pen = pen;
      write_cells(row, column, count, cell, writing_pen, writing);
      std::string erasing;
      Pen erasing_pen = pen;
      erase(parameter(kEch, count), cell.rendition, erasing_pen, erasing);
      // Neither piece can join a rendition to what out holds: out never ends in one here.
      const bool erase_wins = erasing.size() + parameter(kCuf, count).size() < writing.size();
      out += erase_wins ? erasing : writing;
      pen = erase_wins ? erasing_pen : writing_pen;
      std::fill(shown.begin() + column, shown.begin() + end, cell);
      column = end - 1;
      continue;
    }
    write_cells(row, column, count, cell, pen, out);
    std::fill(shown.begin() + column, shown.begin() + end, cell);
    column = end - 1;
  }
}

int FrameRenderer::changed_blanks_rendition(int row, int first) {
  const std::span<Shown> shown = shown_row(row);
  const std::span<const Shown> wanted = wanted_row(row);
  std::array<int, 2> candidate{-1, 0};
  std::vector<int> counts(renditions_.size(), 0);
  for (int column = first; column < columns_; ++column) {
    const Shown& cell = wanted[column];
    if (cell.code == kSpace && !(shown[column] == cell) && erasable(cell.rendition) &&
        ++counts[cell.rendition] > candidate[1]) {
      candidate = {cell.rendition, counts[cell.rendition]};
    }
  }
  return candidate[0];
}

void FrameRenderer::draw_row(int row, Pen& pen, std::string& out) {
  if (!row_unsure_[row]) return;
  const std::span<Shown> shown = shown_row(row);
  const std::span<const Shown> wanted = wanted_row(row);
  if (std::equal(shown.begin(), shown.end(), wanted.begin())) return;
  int first = 0;
  while (shown[first] == wanted[first]) ++first;
  // One changed cell where the pen stands, in the pen's rendition (an echoed key): its glyph
  // alone is the least that any way can write, so the ways are not weighed.
  if (pen.row == row && pen.column == first && wanted[first].rendition == pen.rendition &&
      !scrolling_corner(row, first) &&
      std::equal(shown.begin() + first + 1, shown.end(), wanted.begin() + first + 1)) {
    draw_cells(row, first, first + 1, shown, pen, out);
    return;
  }

  struct Way {
    std::string bytes;
    Pen pen;
    std::vector<Shown> shown;
  };
  std::optional<Way> best;
  const auto consider = [&](Way way) {
    if (!best || way.bytes.size() < best->bytes.size()) best = std::move(way);
  };

  // Cell by cell.
  {
    Way way{"", pen, {shown.begin(), shown.end()}};
    draw_cells(row, first, columns_, way.shown, way.pen, way.bytes);
    consider(std::move(way));
  }
  // Erasing first where most of the change is blanks: to the end of the row, or a count of
  // cells, then what stands on the blanks. The end of the row is the terminal's: where it lies
  // beyond the area, only a default blank may be erased up to it.
  const Shown last = wide_ ? Shown{} : wanted[columns_ - 1];
  if (last.code == kSpace && erasable(last.rendition) && !caps_.el.empty()) {
    int tail = columns_;
    while (tail > 0 && wanted[tail - 1] == last) --tail;
    const bool tail_differs = !std::equal(shown.begin() + tail, shown.end(), wanted.begin() + tail);
    if (tail_differs) {
      Way way{"", pen, {shown.begin(), shown.end()}};
      draw_cells(row, first, tail, way.shown, way.pen, way.bytes);
      move(row, tail, way.pen, way.bytes);
      erase(caps_.el, last.rendition, way.pen, way.bytes);
      std::fill(way.shown.begin() + tail, way.shown.end(), last);
      consider(std::move(way));
    }
  }
  if (const int rendition = changed_blanks_rendition(row, first); rendition >= 0) {
    const Shown blank{kSpace, static_cast<std::uint16_t>(rendition)};
    int end = columns_;
    while (end > first && !(wanted[end - 1] == blank)) --end;
    const int count = end - first;
    const bool to_end = end == columns_ && (!wide_ || blank == Shown{});
    if (count > 1 && (to_end ? !caps_.el.empty() : !caps_.ech.empty())) {
      Way way{"", pen, {shown.begin(), shown.end()}};
      move(row, first, way.pen, way.bytes);
      erase(to_end ? caps_.el : parameter(kEch, count), blank.rendition, way.pen, way.bytes);
      std::fill(way.shown.begin() + first, way.shown.begin() + end, blank);
      draw_cells(row, first, columns_, way.shown, way.pen, way.bytes);
      consider(std::move(way));
    }
  }
  out += best->bytes;
  pen = best->pen;
  std::copy(best->shown.begin(), best->shown.end(), shown.begin());
}

void FrameRenderer::draw_rows(int from, Pen& pen, std::string& out) {
  // Rows above the first that may differ are as wanted already.
  while (from < rows_ && !row_unsure_[from]) ++from;
  if (from == rows_) return;
  // Where every row from some row on is one erasable blank, erasing the rest of the screen
  // may beat the rows one by one.
  const Shown last = wanted_.back();
  int blank_from = rows_;
  if (last.code == kSpace && erasable(last.rendition) && !caps_.ed.empty() &&
      ((!wide_ && !tall_) || last == Shown{})) {
    while (blank_from > from &&
           std::all_of(wanted_row(blank_from - 1).begin(), wanted_row(blank_from - 1).end(),
                       [&](const Shown& cell) { return cell == last; })) {
      --blank_from;
    }
  }
  for (int row = from; row < blank_from; ++row) draw_row(row, pen, out);
  const auto settle_rows = [this] {
    for (int row = 0; row < rows_; ++row) {
      if (row_unsure_[row]) {
        row_unsure_[row] =
            !std::equal(shown_row(row).begin(), shown_row(row).end(), wanted_row(row).begin());
      }
    }
  };
  if (blank_from == rows_ || std::equal(shown_.begin() + blank_from * columns_, shown_.end(),
                                        wanted_.begin() + blank_from * columns_)) {
    settle_rows();
    return;
  }
  std::string by_rows;
  Pen rows_pen = pen;
  for (int row = blank_from; row < rows_; ++row) draw_row(row, rows_pen, by_rows);
  std::string erasing;
  Pen erase_pen = pen;
  move(blank_from, 0, erase_pen, erasing);
  erase(caps_.ed, last.rendition, erase_pen, erasing);
  if (erasing.size() < by_rows.size()) {
    out += erasing;
    pen = erase_pen;
    std::fill(shown_.begin() + blank_from * columns_, shown_.end(), last);
  } else {
    out += by_rows;
    pen = rows_pen;
  }
  settle_rows();
}

std::string FrameRenderer::render(const console::ScreenFrame& frame,
                                  console::DisplaySize terminal_size) {
  std::string out;
  const int rows = std::min(frame.rows, terminal_size.rows);
  const int columns = std::min(frame.columns, terminal_size.columns);
  if (rows <= 0 || columns <= 0) {
    return out;
  }
  const bool resized = terminal_size.rows != terminal_rows_ ||
                       terminal_size.columns != terminal_columns_ || rows != rows_ ||
                       columns != columns_;
  const bool full = !drawn_ || resized;
  // Most frames of a wait are the one before: one comparison passes them over.
  if (!full && !restyled_ && same_frame(frame, last_frame_)) {
    return out;
  }
  restyled_ = false;
  // Only the rows that changed since the last frame are looked at again (an echo changes one).
  const bool same_shape = !full && frame.rows == last_frame_.rows &&
                          frame.columns == last_frame_.columns &&
                          frame.cells.size() == last_frame_.cells.size();
  if (resized) {
    terminal_rows_ = terminal_size.rows;
    terminal_columns_ = terminal_size.columns;
    rows_ = rows;
    columns_ = columns;
    wide_ = terminal_columns_ > columns_;
    tall_ = terminal_rows_ > rows_;
    cup_.clear();
  }
  wanted_.resize(static_cast<std::size_t>(rows_) * columns_);
  row_unsure_.resize(static_cast<std::size_t>(rows_), true);
  for (int row = 1; row <= rows_; ++row) {
    const console::Cell* cells = &frame.at(row, 1);
    if (same_shape && std::memcmp(cells, &last_frame_.at(row, 1),
                                  static_cast<std::size_t>(frame.columns) * sizeof *cells) == 0) {
      continue;
    }
    for (int column = 0; column < columns_; ++column) {
      wanted_[(row - 1) * columns_ + column] = {cells[column].code,
                                                rendition_of_attribute_[cells[column].attribute]};
    }
    row_unsure_[row - 1] = true;
  }
  last_frame_ = frame;
  // Hidden before drawing, so that it does not wander over the cells as they are drawn.
  if (!frame.cursor_shown) {
    hide_cursor(out);
  }
  if (full) clear(out);
  draw_rows(0, pen_, out);
  place_cursor(frame, out);
  drawn_ = true;
  return out;
}

void FrameRenderer::clear(std::string& out) {
  out += caps_.sgr0;
  pen_ = Pen{.row = -1, .column = -1, .rendition = kDefaultRendition};
  // Cleared in the rendition that leaves the most blanks as they are to be; where the terminal
  // reaches beyond the area, in its own colours, which those cells keep.
  int blank = kDefaultRendition;
  if (!wide_ && !tall_) {
    std::vector<int> counts(renditions_.size(), 0);
    for (const Shown& cell : wanted_) {
      if (cell.code == kSpace && erasable(cell.rendition)) ++counts[cell.rendition];
    }
    blank = static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
  }
  set_rendition(blank, pen_, out);
  out += caps_.clear;
  pen_.row = 0;
  pen_.column = 0;
  shown_.assign(wanted_.size(), Shown{kSpace, static_cast<std::uint16_t>(blank)});
  row_unsure_.assign(row_unsure_.size(), true);
}

void FrameRenderer::hide_cursor(std::string& out) {
  if (cursor_visible_ == false) {
    return;
  }
  // Hidden alone where the terminal can, so that showing it again needs no shape.
  out += caps_.cursor_hide.empty() ? caps_.civis : caps_.cursor_hide;
  cursor_visible_ = false;
}

std::string FrameRenderer::fresh_row_below() {
  if (!drawn_) return {};
  std::string out;
  set_rendition(kDefaultRendition, pen_, out);
  out += caps_.cr.empty() ? "\r" : caps_.cr;
  // A line feed moves down (scrolling at the bottom): the terminal's output is raw.
  if (pen_.column != 0) out += '\n';
  out += caps_.ed.empty() ? caps_.el : caps_.ed;
  invalidate();
  return out;
}

void FrameRenderer::place_cursor(const console::ScreenFrame& frame, std::string& out) {
  if (!frame.cursor_shown) {
    return;
  }
  const int row = std::clamp(frame.cursor_row, 1, rows_);
  const int column = std::clamp(frame.cursor_column, 1, columns_);
  move(row - 1, column - 1, pen_, out);
  const bool insert = frame.cursor_shape == console::CursorShape::insert;
  const bool styled = !caps_.cursor_block.empty();
  const CursorMode mode =
      !styled && insert && !caps_.cvvis.empty() ? CursorMode::very_visible : CursorMode::normal;
  const bool shown_alone = cursor_visible_ == false && !caps_.cursor_hide.empty();
  if (cursor_mode_ != mode || (cursor_visible_ != true && !shown_alone)) {
    // cvvis need not undo civis (screen's only makes a shown cursor stand out).
    if (mode == CursorMode::very_visible && cursor_visible_ != true) {
      out += caps_.cursor_show.empty() ? caps_.cnorm : caps_.cursor_show;
    }
    out += mode == CursorMode::very_visible ? caps_.cvvis : caps_.cnorm;
    cursor_mode_ = mode;
    // cnorm may reset the style (xterm's turns blinking off): set it again after.
    cursor_shape_.reset();
  } else if (cursor_visible_ != true) {
    out += caps_.cursor_show;
  }
  cursor_visible_ = true;
  if (styled && cursor_shape_ != frame.cursor_shape) {
    out += insert ? caps_.cursor_block : caps_.cursor_underline;
    cursor_shape_ = frame.cursor_shape;
  }
}

}  // namespace clacker::platform
