// Turns screen frames into the bytes that bring a terminal from what it shows to the new frame.
//
// Pure: no system calls, only the terminal's terminfo strings. It remembers what the terminal
// shows, cell by cell, over the area it draws: the frame, cut to the terminal's size, and
// nothing beyond it however large the terminal is. So a frame that did not change costs nothing
// and only changed cells are sent, each row the shortest way this renderer knows: the cheapest
// cursor move, cells rewritten where that is shorter than a move, a repeated character, erasing
// (to the end of the row, a count of cells, the rest of the screen) where the erased cells take
// the wanted colours, colours set only when they differ, and the cursor's visibility and shape
// only when they change. Where erasing leaves the terminal's own colours (no bce), the screen's
// normal light grey on black is drawn in them. The first frame, one after invalidate() and one
// after a change of size clear the terminal first (on a terminal that erases in the current
// background and that the frame fills, in the colours of the most common blank). The screen
// sits at the terminal's top left; what does not fit is left out, and cells beyond it stay blank
// in the terminal's own colours: only erases in those colours reach them, so they need no
// remembering. The bottom-right cell is never written on a terminal that would scroll from it.
// The terminal's output is taken to be raw: a line feed moves down and nothing more.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/terminal/terminal_capabilities.hpp"
#include "ports/display_port.hpp"

namespace clacker::platform {

class FrameRenderer {
 public:
  explicit FrameRenderer(TerminalCapabilities capabilities);

  // The bytes for frame on a terminal of terminal_size, given all earlier output arrived.
  std::string render(const console::ScreenFrame& frame, console::DisplaySize terminal_size);
  // The bytes that end the program's use of the terminal on a fresh row: the cursor's own row
  // when it stands at column 1, else the next one, cleared to the end of the screen in the
  // terminal's own colours, the cursor at its column 1. Nothing before the first frame. What the
  // terminal shows is unknown afterwards.
  std::string fresh_row_below();
  // The terminal's own cursor shapes replace the entry's; the next render sets the shape again.
  void set_cursor_shapes(const TerminalCapabilities& capabilities) {
    caps_.cursor_underline = capabilities.cursor_underline;
    caps_.cursor_block = capabilities.cursor_block;
    caps_.cursor_default = capabilities.cursor_default;
    cursor_shape_.reset();
    restyled_ = true;
  }
  // The terminal shows something unknown now, its cursor included (someone else had it while the
  // program was stopped): the next render starts from a clear screen and sets the cursor again.
  void invalidate() {
    drawn_ = false;
    cursor_visible_.reset();
    cursor_mode_.reset();
    cursor_shape_.reset();
  }

 private:
  // The rendition of a cell in the terminal's terms: colour numbers (-1: the terminal's
  // default) and the modes that only sgr0 switches off.
  struct Rendition {
    int foreground = -1;
    int background = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool operator==(const Rendition&) const = default;
  };
  // A cell as the terminal shows it. Renditions are numbered: attributes that rendition the same on
  // this terminal share a number, and number 0 is the terminal's own colours.
  struct Shown {
    std::uint16_t code = 32;
    std::uint16_t rendition = 0;
    bool operator==(const Shown&) const = default;
  };
  // The terminal's cursor and the rendition it writes in; -1: not known.
  struct Pen {
    int row = -1;
    int column = -1;
    int rendition = -1;
  };
  // What cnorm or cvvis set last.
  enum class CursorMode { normal, very_visible };

  Rendition rendition_from_capabilities(std::uint8_t attribute) const;
  // Erasing with this rendition leaves blanks in it.
  bool erasable(int rendition) const;
  const std::string& parameter(int capability, int count) const;

  void set_rendition(int rendition, Pen& pen, std::string& out) const;
  std::string move_bytes(int row, int column, const Pen& pen) const;
  void move(int row, int column, Pen& pen, std::string& out) const;
  void write_cells(int row, int column, int count, const Shown& cell, Pen& pen,
                   std::string& out) const;
  void erase(const std::string& bytes, int rendition, Pen& pen, std::string& out) const;
  // Draws the cells of row [from, to) that differ from what it shows.
  void draw_cells(int row, int from, int to, std::span<Shown> shown, Pen& pen,
                  std::string& out) const;
  // The whole terminal cleared for a full redraw, every row to be drawn again.
  void clear(std::string& out);
  // The rendition of the blanks over a row's changed part from `first`: the most common one
  // among them that erases, or -1 when none does.
  int changed_blanks_rendition(int row, int first);
  // Brings a row up to date, whichever of the ways is shortest.
  void draw_row(int row, Pen& pen, std::string& out);
  void draw_rows(int from, Pen& pen, std::string& out);
  // The terminal's bottom-right cell, where writing would scroll it.
  bool scrolling_corner(int row, int column) const {
    return corner_scrolls_ && !wide_ && !tall_ && row == rows_ - 1 && column == columns_ - 1;
  }
  void hide_cursor(std::string& out);
  void place_cursor(const console::ScreenFrame& frame, std::string& out);

  std::span<Shown> shown_row(int row) { return {&shown_[row * columns_], std::size_t(columns_)}; }
  std::span<const Shown> wanted_row(int row) const {
    return {&wanted_[row * columns_], std::size_t(columns_)};
  }

  TerminalCapabilities caps_;
  std::vector<Rendition> renditions_;
  std::array<std::uint16_t, 256> rendition_of_attribute_{};
  bool corner_scrolls_ = false;  // writing the bottom-right cell scrolls the terminal
  // Instantiated moves and counts, by capability and count, made once each.
  mutable std::vector<std::vector<std::optional<std::string>>> parameters_;
  // By place (row * 65536 + column): only the places moved to, so that the
  // start does not pay for a table of every cell.
  mutable std::unordered_map<int, std::string> cup_;

  bool drawn_ = false;
  int terminal_rows_ = 0;
  int terminal_columns_ = 0;
  // The drawn area: the frame's size, at most the terminal's.
  int rows_ = 0;
  int columns_ = 0;
  bool wide_ = false;          // the terminal has columns right of the area
  bool tall_ = false;          // and rows below it
  std::vector<Shown> shown_;   // what the terminal shows, rows_ x columns_
  std::vector<Shown> wanted_;  // what it is to show
  // By row: the terminal may show the row otherwise than wanted_ (false: it shows it as wanted).
  std::vector<bool> row_unsure_;
  console::ScreenFrame last_frame_;
  Pen pen_;
  std::optional<bool> cursor_visible_;
  std::optional<CursorMode> cursor_mode_;
  std::optional<console::CursorShape> cursor_shape_;
  bool restyled_ = false;  // the shapes changed: the next frame sets the shape, even if the same
};

}  // namespace clacker::platform
