// The text screen: screen_state, its operations and the three primitives under them.
//
// The screen is a model of R x C cells of code page 437 codes and attribute bytes; the Display
// shows it. Operations that get a bad argument raise error 5 and do not return. present() must be
// called before the program waits for anything, so that the display is current while it waits.
// With standard output redirected, write_text and put_char send bytes to it instead of the cells,
// except for the echo of line input, which still goes to the cells (or nowhere, with standard
// input redirected too). Only the screen's own operations change screen_state.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/byte_string.hpp"
#include "frame/redirection.hpp"
#include "ports/display_port.hpp"
#include "ports/host_port.hpp"
#include "ports/stdio_port.hpp"

namespace clacker::console {

// An optional argument: left out keeps the current value.
using Arg = std::optional<int>;

struct ScanLines {
  std::uint8_t first = 0;
  std::uint8_t last = 0;
};

struct ScreenState {
  std::uint8_t rows = 25;
  std::uint8_t columns = 80;
  std::uint8_t window_top = 1;
  std::uint8_t window_bottom = 24;
  std::uint8_t cursor_row = 1;
  std::uint8_t cursor_column = 1;  // columns + 1: past the last column of its row
  bool key_line_on = false;
  std::uint8_t foreground = 7;
  std::uint8_t background = 0;
  std::uint8_t border = 0;
  std::uint8_t write_attribute = 7;
  std::uint8_t fill_attribute = 7;
  bool cursor_visible = false;
  bool echo_mode = false;
  ScanLines normal_cursor_shape{7, 7};
  ScanLines insert_cursor_shape{4, 7};
};

class TextScreen : public frame::ReportOutput {
 public:
  // redirection is read from the first write on; start-up fills it in before that.
  TextScreen(Display& display, ByteOutput& standard_output,
             const frame::Redirection& redirection = frame::kNoRedirection);

  // The beep calls this first; it returns once the tone player has fallen silent.
  void set_beep_gate(std::function<void()> wait_until_silent);

  // Start list: takes the geometry from the display (80 or 40 columns; 25 rows, or 43 or 50 when
  // the display has exactly that many); a display under 40 x 25 is a start-up failure, one of
  // 0 x 0 (none) gives 80 x 25 drawn nowhere. The cells start blank in attribute 7.
  void open_screen();
  // Terminate list, and only once the screen was used: label line off, cursor shown at its place.
  void close_screen();

  // Only mode 0 on page 0, which the display always shows: a valid call changes nothing. The
  // colour switch is accepted and has no effect, since the display always shows colour.
  void set_screen_mode(Arg mode = {}, Arg colour_switch = {}, Arg active_page = {},
                       Arg display_page = {});
  void set_colours(Arg foreground = {}, Arg background = {}, Arg border = {});
  // 0 off, 1 on; any other value lists the key assignments as text.
  void set_key_line(int setting);
  // Switches the label line over: on when it is off, off when it is on.
  void toggle_key_line();
  void clear_screen(Arg kind = {});
  void move_cursor(Arg row = {}, Arg column = {}, Arg visible = {}, Arg first_line = {},
                   Arg last_line = {});
  void write_text(const ByteString& text, bool line_end);
  void put_char(std::uint8_t code);
  // These two always act on the cells, redirected output or not.
  void new_line();
  void scroll_window();

  // Line input's echo: between the two, put_char shows every code as its glyph on the cells,
  // except 13 (a new line) and the prefix 255, or writes nowhere when the echo goes nowhere.
  void begin_echo();
  void end_echo();
  // The cursor one cell back, to column C of the row above from column 1 (not held at the top of
  // the text window, unlike code 29).
  void step_back();

  // The console beep: waits for the tone player, then rings the display's bell.
  void beep();

  // Line input shows the display cursor only while it waits for a key.
  void show_cursor(CursorShape shape);
  void hide_cursor();
  // Sends what changed to the display.
  void present();

  const ScreenState& screen_state() const { return state_; }
  const ScreenFrame& frame() const { return frame_; }

  // frame::ReportOutput: reports and the key prompt, as plain characters at the cursor (no
  // control codes) that change only the codes of the cells they are written into, presented at
  // once, or to redirected standard output. A line end never goes below the text window; one on
  // its bottom row scrolls it, the freed row blank in the colours of its first cell.
  void write_report_text(std::string_view text) override;
  void write_report_line_end() override;

 private:
  Cell& cell(int row, int column);
  void fill_row(int row, std::uint8_t attribute);
  void draw_label_row();
  void put_glyph(std::uint8_t code);
  void scroll_rows_up(std::uint8_t fill_attribute);
  // To column 1 of the next row, scrolling the text window at its bottom row; for a report, the
  // freed row in the colours of the bottom row's first cell rather than the fill colours.
  void feed_line(bool report);
  void control_action(std::uint8_t code);
  void echo_char(std::uint8_t code);
  void list_key_assignments();
  // Redirected output: the bytes of one code, and the count that stands in for the column.
  void send_code(std::uint8_t code, std::string& out);
  void send_line_end(std::string& out);

  Display& display_;
  ByteOutput& standard_output_;
  std::function<void()> wait_until_silent_;
  ScreenState state_;
  ScreenFrame frame_;
  std::vector<Cell> cells_;
  const frame::Redirection& redirection_;
  bool echo_held_255_ = false;
  bool used_ = false;
  bool input_cursor_shown_ = false;
  CursorShape input_cursor_shape_ = CursorShape::normal;
  int sent_since_line_end_ = 0;
};

}  // namespace clacker::console
