// What every fuzz target checks of the text screen, and a display that checks each frame it is
// shown. A broken invariant prints what broke and aborts, which libFuzzer reports as a crash
// and keeps the input for.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "console/text_screen.hpp"
#include "ports/display_port.hpp"

namespace clacker::fuzz {

inline void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// The output cursor stays on the screen (column C + 1 is past the end of its row), the text
// window is rows 1 to R - 1, colours stay within their ranges and both attributes agree.
inline void check_screen_state(const console::ScreenState& state) {
  require(state.rows == 25 || state.rows == 43 || state.rows == 50, "R is 25, 43 or 50");
  require(state.columns == 80 || state.columns == 40, "C is 80 or 40");
  require(state.cursor_row >= 1 && state.cursor_row <= state.rows, "cursor row in 1..R");
  require(state.cursor_column >= 1 && state.cursor_column <= state.columns + 1,
          "cursor column in 1..C+1");
  require(state.window_top == 1 && state.window_bottom == state.rows - 1,
          "the text window is rows 1 to R-1");
  require(state.foreground <= 31 && state.background <= 15 && state.border <= 15,
          "colours within their ranges");
  require(state.write_attribute == state.fill_attribute, "write and fill attribute agree");
  require(state.normal_cursor_shape.first <= 31 && state.normal_cursor_shape.last <= 31 &&
              state.insert_cursor_shape.last <= 31,
          "cursor scan lines in 0..31");
}

// Every frame holds exactly R x C cells and a cursor on the screen.
class CheckingDisplay : public console::Display {
 public:
  explicit CheckingDisplay(console::DisplaySize size) : size_(size) {}

  console::DisplaySize size() override { return size_; }
  void present(const console::ScreenFrame& frame) override {
    require(frame.rows >= 25 && frame.columns >= 40, "a frame of at least 40 x 25");
    require(frame.cells.size() == static_cast<std::size_t>(frame.rows) * frame.columns,
            "a frame has R x C cells");
    require(frame.cursor_row >= 1 && frame.cursor_row <= frame.rows,
            "the frame's cursor row on the screen");
    require(frame.cursor_column >= 1 && frame.cursor_column <= frame.columns + 1,
            "the frame's cursor column on the screen");
    ++presents;
  }
  void bell() override { ++bells; }

  int presents = 0;
  int bells = 0;

 private:
  console::DisplaySize size_;
};

// The cell under a linear position counted from the top left, row after row; column C + 1 of a
// row is the same place as column 1 of the next.
inline int linear_position(const console::ScreenState& state) {
  return (state.cursor_row - 1) * state.columns + (state.cursor_column - 1);
}

}  // namespace clacker::fuzz
