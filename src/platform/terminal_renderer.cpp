#include "platform/terminal_renderer.hpp"

#include <algorithm>
#include <array>
#include <cstring>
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

// DECSCUSR styles: the PC cursor blinks; an underline while overwriting, a block for insert.
constexpr int kBlinkingBlock = 1;
constexpr int kBlinkingUnderline = 3;

constexpr std::uint8_t kSpace = 32;

// Rows of cells are compared as bytes.
static_assert(std::has_unique_object_representations_v<console::Cell>);

}  // namespace

FrameRenderer::FrameRenderer(TerminalCapabilities capabilities) : caps_(std::move(capabilities)) {
  for (int attribute = 0; attribute < 256; ++attribute) {
    looks_[attribute] = look_from_capabilities(static_cast<std::uint8_t>(attribute));
  }
}

FrameRenderer::Look FrameRenderer::look_from_capabilities(std::uint8_t attribute) const {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  Look look;
  look.blink = (attribute & 0x80) != 0 && !caps_.blink.empty();
  if (caps_.colors >= 8 && !caps_.setaf.empty() && !caps_.setab.empty()) {
    look.foreground = kAnsiOfPc[foreground & 7];
    look.background = kAnsiOfPc[background];
    if (caps_.colors >= 16) {
      look.foreground += foreground & 8;
    } else {
      look.bold = (foreground & 8) != 0 && !caps_.bold.empty();
    }
  } else {
    // Monochrome: a coloured background shows as reverse video, a bright foreground as bold.
    look.bold = (foreground & 8) != 0 && !caps_.bold.empty();
    look.reverse = background != 0 && !caps_.rev.empty();
  }
  return look;
}

std::uint8_t FrameRenderer::commonest_blank_attribute(const console::ScreenFrame& frame) {
  std::array<int, 256> counts{};
  for (const console::Cell& cell : frame.cells) {
    if (cell.code == kSpace) ++counts[cell.attribute];
  }
  return static_cast<std::uint8_t>(std::max_element(counts.begin(), counts.end()) - counts.begin());
}

void FrameRenderer::set_look(const Look& wanted, std::string& out) {
  if (look_ == wanted) {
    return;
  }
  const bool mode_off =
      look_ && ((look_->bold && !wanted.bold) || (look_->blink && !wanted.blink) ||
                (look_->reverse && !wanted.reverse));
  if (!look_ || mode_off) {
    out += caps_.sgr0;
    look_ = Look{};
  }
  if (wanted.bold && !look_->bold) out += caps_.bold;
  if (wanted.blink && !look_->blink) out += caps_.blink;
  if (wanted.reverse && !look_->reverse) out += caps_.rev;
  if (wanted.foreground >= 0 && wanted.foreground != look_->foreground) {
    out += format_capability(caps_.setaf, wanted.foreground);
  }
  if (wanted.background >= 0 && wanted.background != look_->background) {
    out += format_capability(caps_.setab, wanted.background);
  }
  look_ = wanted;
}

void FrameRenderer::move_to(int row, int column, std::string& out) {
  if (row == at_row_ && column == at_column_) {
    return;
  }
  out += format_capability(caps_.cup, row, column);
  at_row_ = row;
  at_column_ = column;
}

std::string FrameRenderer::render(const console::ScreenFrame& frame,
                                  console::DisplaySize terminal_size) {
  std::string out;
  if (terminal_size.rows <= 0 || terminal_size.columns <= 0) {
    return out;
  }
  const bool full = !drawn_ || terminal_size.rows != shown_size_.rows ||
                    terminal_size.columns != shown_size_.columns || frame.rows != shown_.rows ||
                    frame.columns != shown_.columns;
  // Hidden before drawing, so that it does not wander over the cells as they are drawn.
  if (!frame.cursor_shown && cursor_mode_ != CursorMode::hidden) {
    out += caps_.civis;
    cursor_mode_ = CursorMode::hidden;
  }
  if (full) {
    out += caps_.sgr0;
    look_ = Look{};
    // Only plain colours: what else a terminal erases with differs from one to the next. And
    // only when the frame covers the terminal, whose cells beyond it stay in its own colours.
    const Look blank = look_of(commonest_blank_attribute(frame));
    const bool covers = frame.rows >= terminal_size.rows && frame.columns >= terminal_size.columns;
    if (caps_.bce && covers && !blank.bold && !blank.blink && !blank.reverse) {
      set_look(blank, out);
    }
    cleared_look_ = *look_;
    out += caps_.clear;
    at_row_ = 0;
    at_column_ = 0;
  }
  const int rows = std::min(frame.rows, terminal_size.rows);
  const int columns = std::min(frame.columns, terminal_size.columns);
  // Writing the bottom-right cell of such a terminal scrolls it up a row.
  const bool corner_scrolls = caps_.am && !caps_.xenl;
  for (int row = 1; row <= rows; ++row) {
    // Most rows of a frame are as they were: one comparison of the whole row passes them over.
    if (!full && std::memcmp(&frame.at(row, 1), &shown_.at(row, 1),
                             static_cast<std::size_t>(columns) * sizeof(console::Cell)) == 0) {
      continue;
    }
    for (int column = 1; column <= columns; ++column) {
      const console::Cell& cell = frame.at(row, column);
      const bool unchanged = full ? cell.code == kSpace && look_of(cell.attribute) == cleared_look_
                                  : shown_.at(row, column) == cell;
      if (unchanged) {
        continue;
      }
      if (corner_scrolls && row == terminal_size.rows && column == terminal_size.columns) {
        continue;
      }
      move_to(row - 1, column - 1, out);
      set_look(look_of(cell.attribute), out);
      out += caps_.glyphs[cell.code];
      // At the last column the terminal's cursor either stays, or waits to wrap: unknown.
      at_column_ = column < terminal_size.columns ? column : -1;
    }
  }
  place_cursor(frame, terminal_size, out);
  drawn_ = true;
  shown_ = frame;
  shown_size_ = terminal_size;
  return out;
}

void FrameRenderer::place_cursor(const console::ScreenFrame& frame, console::DisplaySize size,
                                 std::string& out) {
  if (!frame.cursor_shown) {
    return;
  }
  const int row = std::clamp(frame.cursor_row, 1, std::min(frame.rows, size.rows));
  const int column = std::clamp(frame.cursor_column, 1, std::min(frame.columns, size.columns));
  move_to(row - 1, column - 1, out);
  const bool insert = frame.cursor_shape == console::CursorShape::insert;
  const bool styled = !caps_.Ss.empty();
  const CursorMode mode =
      !styled && insert && !caps_.cvvis.empty() ? CursorMode::very_visible : CursorMode::normal;
  if (cursor_mode_ != mode) {
    out += mode == CursorMode::very_visible ? caps_.cvvis : caps_.cnorm;
    cursor_mode_ = mode;
    // cnorm may reset the style (xterm's turns blinking off): set it again after.
    cursor_shape_.reset();
  }
  if (styled && cursor_shape_ != frame.cursor_shape) {
    out += format_capability(caps_.Ss, insert ? kBlinkingBlock : kBlinkingUnderline);
    cursor_shape_ = frame.cursor_shape;
  }
}

}  // namespace clacker::platform
