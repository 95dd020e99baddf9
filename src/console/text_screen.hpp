// The text screen: screen_state, its operations and the three primitives under them.
//
// The screen is a model of R x C cells of code page 437 codes and attribute bytes; the Display
// shows it. Operations that get a bad argument raise error 5 and do not return. present() must be
// called before the program waits for anything, so that the display is current while it waits.
// With standard output redirected, write_text and put_char send bytes to it instead of the cells.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "console/byte_string.hpp"
#include "console/display_port.hpp"
#include "console/stdio_port.hpp"
#include "frame/host_port.hpp"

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
  TextScreen(Display& display, ByteOutput& standard_output);

  // Set once start-up has found out where standard output goes.
  void set_output_redirected(bool redirected);
  // The beep waits while this returns true (the tone player is running).
  void set_beep_gate(std::function<void()> wait_until_silent);

  void open_screen();   // start list: takes the display over as found; may fail at start-up
  void close_screen();  // terminate list: cursor shown at its place, label line off

  void set_screen_mode(Arg mode = {}, Arg colour_switch = {}, Arg active_page = {},
                       Arg display_page = {});
  void set_colours(Arg foreground = {}, Arg background = {}, Arg border = {});
  void set_key_line(int n);
  void clear_screen(Arg kind = {});
  void move_cursor(Arg row = {}, Arg column = {}, Arg visible = {}, Arg first_line = {},
                   Arg last_line = {});
  void write_text(const ByteString& text, bool line_end);
  void put_char(std::uint8_t code);
  void new_line();
  void scroll_window();

  // The console beep: waits for the tone player, then rings the display's bell.
  void beep();

  // Line input shows the display cursor only while it waits for a key.
  void show_cursor(CursorShape shape);
  void hide_cursor();
  // Sends what changed to the display.
  void present();

  const ScreenState& screen_state() const { return state_; }
  // The line editor moves the cursor by single steps and switches echo_mode.
  ScreenState& screen_state() { return state_; }
  const ScreenFrame& frame() const { return frame_; }

  // frame::ReportOutput: reports and the key prompt, as plain characters at the cursor, or to
  // redirected standard output.
  void write_report_text(std::string_view text) override;
  void write_report_line_end() override;

 private:
  Display& display_;
  ByteOutput& standard_output_;
  std::function<void()> wait_until_silent_;
  ScreenState state_;
  ScreenFrame frame_;
  bool output_redirected_ = false;
};

}  // namespace clacker::console
