/*
 * Keeps a character screen as an array of coloured cells and hands a copy to the display when
 * present is called, so most writes show up only later. Output takes one of three ways: into the
 * cells, to standard output when that is redirected, or through echo mode, which has its own
 * prefix rules and draws in the cells even when standard output is redirected, unless echo goes
 * nowhere. Glyphs, line feeds and scrolling share the cursor in state_, whose column may stand at
 * columns + 1 after a full row. open_screen sets the size and resets the state, so it comes before
 * other use.
 */
#include "console/text_screen.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "frame/program_end.hpp"

namespace clacker::console {
namespace {

constexpr std::uint8_t kBlank = 32;
constexpr std::uint8_t kEchoPrefix = 255;

enum Code : std::uint8_t {
  kBeep = 7,
  kBackspace = 8,
  kTab = 9,
  kLineFeed = 10,
  kHome = 11,
  kFormFeed = 12,
  kReturn = 13,
  kLabelToggle = 21,
  kRight = 28,
  kLeft = 29,
  kUp = 30,
  kDown = 31,
};

// Backspace and the label toggle are left out: they act after the 255 prefix in echo mode, and on
// the screen are otherwise drawn as glyphs.
bool is_control(std::uint8_t code) {
  switch (code) {
    case kBeep:
    case kTab:
    case kLineFeed:
    case kHome:
    case kFormFeed:
    case kReturn:
    case kRight:
    case kLeft:
    case kUp:
    case kDown:
      return true;
    default:
      return false;
  }
}

// Every optional argument that is given lies in 0 to 255, and within its own limit.
void check(const Arg& value, int highest = 255) {
  if (value && (*value < 0 || *value > std::min(highest, 255))) {
    frame::raise_error(frame::ErrorNumber::illegal_function_call);
  }
}

// Foreground in bits 0 to 3, background in bits 4 to 6, and bit 7 for foregrounds from 16 up.
// Foreground 31 on background 1 gives 15 + 16 + 128 = 159; background 9 becomes 1.
std::uint8_t attribute_of(int foreground, int background) {
  return static_cast<std::uint8_t>(foreground % 16 + 16 * (background % 8) +
                                   (foreground >= 16 ? 128 : 0));
}

}  // namespace

TextScreen::TextScreen(Display& display, ByteOutput& standard_output,
                       const frame::Redirection& redirection)
    : display_(display), standard_output_(standard_output), redirection_(redirection) {
  // Sized from the default state, so that cell has storage to refer to before open_screen runs.
  cells_.assign(static_cast<std::size_t>(state_.rows) * state_.columns, Cell{});
}

void TextScreen::set_beep_gate(std::function<void()> wait_until_silent) {
  wait_until_silent_ = std::move(wait_until_silent);
}

// Rows and columns count from 1: on 80 columns, row 2, column 3 is index 82. A column of columns +
// 1 would hit the next row, so callers wrap first.
Cell& TextScreen::cell(int row, int column) {
  return cells_[static_cast<std::size_t>(row - 1) * state_.columns + (column - 1)];
}

void TextScreen::open_screen() {
  const DisplaySize found = display_.size();
  int rows = 25;
  int columns = 80;
  // A size of 0 by 0 keeps 25 by 80. Otherwise 60 rows and 132 columns become 25 and 80, and 79
  // columns become 40.
  if (found.rows != 0 || found.columns != 0) {
    if (found.rows < 25 || found.columns < 40) {
      frame::raise_startup_failure("Needs a terminal of at least 40 columns and 25 rows");
    }
    columns = found.columns >= 80 ? 80 : 40;
    rows = (found.rows == 43 || found.rows == 50) ? found.rows : 25;
  }
  state_ = ScreenState{};
  state_.rows = static_cast<std::uint8_t>(rows);
  state_.columns = static_cast<std::uint8_t>(columns);
  // The last row stays outside the window, for the key labels.
  state_.window_bottom = static_cast<std::uint8_t>(rows - 1);
  cells_.assign(static_cast<std::size_t>(rows) * columns, Cell{});
  echo_held_255_ = false;
  used_ = false;
  input_cursor_shown_ = false;
  sent_since_line_end_ = 0;
}

void TextScreen::close_screen() {
  // A run that never used the screen leaves the display untouched.
  if (!used_) {
    return;
  }
  state_.key_line_on = false;
  fill_row(state_.rows, state_.fill_attribute);
  // After a full row the cursor stands at columns + 1, which is no cell to leave it on.
  state_.cursor_column = std::min(state_.cursor_column, state_.columns);
  state_.echo_mode = false;
  input_cursor_shown_ = true;
  input_cursor_shape_ = CursorShape::normal;
  present();
}

void TextScreen::set_screen_mode(Arg mode, Arg colour_switch, Arg active_page, Arg display_page) {
  if (!mode && !colour_switch && !active_page && !display_page) {
    frame::raise_error(frame::ErrorNumber::illegal_function_call);
  }
  check(mode, 13);
  check(colour_switch);
  check(active_page);
  check(display_page);
  // Modes 1 to 13 are graphics modes, and the terminal has one page.
  if ((mode && *mode != 0) || (active_page && *active_page != 0) ||
      (display_page && *display_page != 0)) {
    frame::raise_error(frame::ErrorNumber::illegal_function_call);
  }
  used_ = true;
}

void TextScreen::set_colours(Arg foreground, Arg background, Arg border) {
  if (!foreground && !background && !border) {
    frame::raise_error(frame::ErrorNumber::illegal_function_call);
  }
  // All arguments are checked before the first is stored, so an error leaves the colours as they
  // were.
  check(foreground, 31);
  check(background, 15);
  check(border, 15);
  used_ = true;
  state_.foreground = static_cast<std::uint8_t>(foreground.value_or(state_.foreground));
  state_.background = static_cast<std::uint8_t>(background.value_or(state_.background));
  // A terminal has no border to paint; the colour is kept for the record only.
  state_.border = static_cast<std::uint8_t>(border.value_or(state_.border));
  state_.write_attribute = attribute_of(state_.foreground, state_.background);
  // Cells already written keep their own attribute; the new one goes to later glyphs and blanked
  // rows.
  state_.fill_attribute = state_.write_attribute;
}

void TextScreen::set_key_line(int setting) {
  used_ = true;
  if (setting != 0 && setting != 1) {
    list_key_assignments();
    return;
  }
  const bool on = setting == 1;
  if (on == state_.key_line_on) {
    return;
  }
  state_.key_line_on = on;
  draw_label_row();
}

void TextScreen::toggle_key_line() {
  set_key_line(state_.key_line_on ? 0 : 1);
}

void TextScreen::list_key_assignments() {
  // No key has a text assigned: the list names the keys only.
  const int keys = state_.columns / 8;
  for (int key = 1; key <= keys; ++key) {
    write_text(ByteString("F" + std::to_string(key) + " "), true);
  }
}

void TextScreen::fill_row(int row, std::uint8_t attribute) {
  for (int column = 1; column <= state_.columns; ++column) {
    cell(row, column) = Cell{kBlank, attribute};
  }
}

void TextScreen::draw_label_row() {
  const int row = state_.rows;
  if (!state_.key_line_on) {
    fill_row(row, state_.fill_attribute);
    return;
  }
  // Fields of 8 cells: the key number, its (always empty) text padded out, one space.
  for (int field = 0; field < state_.columns / 8; ++field) {
    const std::string number = std::to_string(field + 1);
    for (int place = 0; place < 8; ++place) {
      const std::uint8_t code = place < static_cast<int>(number.size())
                                    ? static_cast<std::uint8_t>(number[place])
                                    : kBlank;
      // Field 9 covers columns 73 to 80 and holds the number 10 and six blanks.
      cell(row, field * 8 + place + 1) = Cell{code, state_.write_attribute};
    }
  }
}

void TextScreen::clear_screen(Arg kind) {
  check(kind);
  if (kind && *kind != 0 && *kind != 1 && *kind != 2) {
    frame::raise_error(frame::ErrorNumber::illegal_function_call);
  }
  used_ = true;
  // Kind 1 passes the check but clears nothing and leaves the cursor where it is.
  if (kind == 1) {
    return;
  }
  for (int row = state_.window_top; row <= state_.window_bottom; ++row) {
    fill_row(row, state_.fill_attribute);
  }
  // Kind 2 clears the window and leaves the label row alone.
  if (kind != 2) {
    draw_label_row();
  }
  state_.cursor_row = state_.window_top;
  state_.cursor_column = 1;
}

void TextScreen::move_cursor(Arg row, Arg column, Arg visible, Arg first_line, Arg last_line) {
  for (const Arg* given : {&row, &column, &visible, &first_line, &last_line}) {
    check(*given);
  }
  if (row) {
    // The last row can be chosen only while the key labels are off.
    const bool label_row = *row == state_.rows && !state_.key_line_on;
    if (*row < 1 || (*row > state_.window_bottom && !label_row)) {
      frame::raise_error(frame::ErrorNumber::illegal_function_call);
    }
  }
  check(column, state_.columns);
  // check lets 0 through although columns count from 1. An absent column does not compare equal to
  // 0.
  if (column == 0) {
    frame::raise_error(frame::ErrorNumber::illegal_function_call);
  }
  check(visible, 1);
  check(first_line, 31);
  check(last_line, 31);
  if (last_line && !first_line) {
    frame::raise_error(frame::ErrorNumber::illegal_function_call);
  }
  used_ = true;
  if (visible) {
    state_.cursor_visible = *visible == 1;
  }
  if (first_line) {
    const auto first = static_cast<std::uint8_t>(*first_line);
    const auto last = static_cast<std::uint8_t>(last_line.value_or(*first_line));
    state_.normal_cursor_shape = ScanLines{first, last};
    // The insert cursor takes over the last scan line and keeps its own first one.
    state_.insert_cursor_shape.last = last;
  }
  state_.cursor_row = static_cast<std::uint8_t>(row.value_or(state_.cursor_row));
  state_.cursor_column = static_cast<std::uint8_t>(column.value_or(state_.cursor_column));
}

void TextScreen::write_text(const ByteString& text, bool line_end) {
  used_ = true;
  const int length = static_cast<int>(text.size());
  if (redirection_.output_redirected && !state_.echo_mode) {
    std::string out;
    // With 75 of 80 columns sent, a 10-byte text has 5 left and starts on a new line. With nothing
    // sent it stays on this one, however long it is.
    const int columns_left = state_.columns - sent_since_line_end_;
    if (length > columns_left && sent_since_line_end_ != 0) {
      send_line_end(out);
    }
    for (std::size_t index = 0; index < text.size(); ++index) {
      send_code(text[index], out);
    }
    if (line_end) {
      send_line_end(out);
    }
    standard_output_.write_bytes(out);
    return;
  }
  // At columns + 1 this is 0, so any text but an empty one begins a new row.
  const int columns_left = state_.columns - state_.cursor_column + 1;
  if (length > columns_left && state_.cursor_column != 1) {
    new_line();
  }
  for (std::size_t index = 0; index < text.size(); ++index) {
    put_char(text[index]);
  }
  if (line_end) {
    new_line();
  }
}

void TextScreen::send_code(std::uint8_t code, std::string& out) {
  if (code == kLineFeed || code == kReturn) {
    send_line_end(out);
    return;
  }
  out.push_back(static_cast<char>(code));
  if (code == kTab) {
    // A tab counts up to the next multiple of 8: from 10 sent to 16, from 16 to 24.
    sent_since_line_end_ = (sent_since_line_end_ / 8 + 1) * 8;
  } else if (code == kHome || code == kFormFeed) {
    sent_since_line_end_ = 0;
  } else {
    ++sent_since_line_end_;
  }
}

void TextScreen::send_line_end(std::string& out) {
  out += "\r\n";
  sent_since_line_end_ = 0;
}

void TextScreen::put_char(std::uint8_t code) {
  used_ = true;
  // Echo mode is tested before redirection, so line input can still show on the screen when
  // standard output goes elsewhere.
  if (state_.echo_mode) {
    echo_char(code);
    return;
  }
  echo_held_255_ = false;
  if (redirection_.output_redirected) {
    std::string out;
    send_code(code, out);
    standard_output_.write_bytes(out);
    return;
  }
  if (is_control(code)) {
    control_action(code);
  } else {
    put_glyph(code);
  }
}

// Reads codes in two steps. Without the prefix a code is drawn, return aside, so 7 shows a glyph.
// After a held 255 the code acts: 255, 7 beeps and 255, 255 draws glyph 255, while a code without
// an action is dropped together with the prefix.
void TextScreen::echo_char(std::uint8_t code) {
  if (redirection_.echo_nowhere()) {
    echo_held_255_ = false;
    return;
  }
  if (!echo_held_255_) {
    if (code == kEchoPrefix) {
      echo_held_255_ = true;
    } else if (code == kReturn) {
      new_line();
    } else {
      put_glyph(code);
    }
    return;
  }
  echo_held_255_ = false;
  if (code == kEchoPrefix) {
    put_glyph(code);
  } else if (is_control(code)) {
    control_action(code);
  } else if (code == kBackspace) {
    // Erases within the row; at column 1 nothing happens.
    if (state_.cursor_column > 1) {
      --state_.cursor_column;
      cell(state_.cursor_row, state_.cursor_column) = Cell{kBlank, state_.write_attribute};
    }
  } else if (code == kLabelToggle) {
    toggle_key_line();
  }
}

void TextScreen::put_glyph(std::uint8_t code) {
  // The wrap waits for the next glyph, so filling the last cell of the window does not scroll it
  // yet.
  if (state_.cursor_column > state_.columns) {
    new_line();
  }
  cell(state_.cursor_row, state_.cursor_column) = Cell{code, state_.write_attribute};
  ++state_.cursor_column;
}

void TextScreen::control_action(std::uint8_t code) {
  ScreenState& s = state_;
  // False on the label row, so the cursor codes cannot take the cursor off it by a step up, down
  // or around the edge.
  const bool in_window = s.cursor_row >= s.window_top && s.cursor_row <= s.window_bottom;
  switch (code) {
    case kBeep:
      beep();
      break;
    case kTab:
      // At least one blank is written: column 8 goes to 9, and column 1 also goes to 9, after 8
      // blanks.
      do {
        put_glyph(kBlank);
      } while ((s.cursor_column - 1) % 8 != 0);
      break;
    case kLineFeed:
    case kReturn:
      new_line();
      break;
    case kHome:
      s.cursor_row = s.window_top;
      s.cursor_column = 1;
      break;
    case kFormFeed:
      clear_screen();
      break;
    case kRight:
      // At the end of the window's bottom row the cursor stays put; this code does not scroll.
      if (s.cursor_column + 1 <= s.columns) {
        ++s.cursor_column;
      } else if (in_window && s.cursor_row != s.window_bottom) {
        ++s.cursor_row;
        s.cursor_column = 1;
      }
      break;
    case kLeft:
      if (s.cursor_column > 1) {
        --s.cursor_column;
      } else if (in_window && s.cursor_row != s.window_top) {
        --s.cursor_row;
        s.cursor_column = s.columns;
      }
      break;
    case kUp:
      if (in_window && s.cursor_row != s.window_top) {
        --s.cursor_row;
      }
      break;
    case kDown:
      if (in_window && s.cursor_row != s.window_bottom) {
        ++s.cursor_row;
      }
      break;
    default:
      break;
  }
}

void TextScreen::new_line() {
  used_ = true;
  feed_line(false);
}

void TextScreen::feed_line(bool report) {
  state_.cursor_column = 1;
  // From the label row the cursor goes back to the window's bottom row, which then scrolls, so the
  // labels stay in place.
  if (state_.cursor_row == state_.rows) state_.cursor_row = state_.window_bottom;
  if (state_.cursor_row != state_.window_bottom) {
    ++state_.cursor_row;
  } else if (report) {
    // The host's own output knows no screen colours: the freed row takes those of the cell that
    // the carriage return left the cursor on.
    scroll_rows_up(cell(state_.cursor_row, 1).attribute);
  } else {
    scroll_window();
  }
}

void TextScreen::scroll_window() {
  used_ = true;
  scroll_rows_up(state_.fill_attribute);
}

// The attribute comes by value because the copy may overwrite the cell it was read from.
void TextScreen::scroll_rows_up(std::uint8_t fill_attribute) {
  const auto row_start = [this](int row) {
    return cells_.begin() + static_cast<std::ptrdiff_t>(row - 1) * state_.columns;
  };
  // Row window_bottom + 1 marks the end of the range and is not copied itself. Rows move up, so a
  // forward copy does not overwrite one it has yet to read.
  std::copy(row_start(state_.window_top + 1), row_start(state_.window_bottom + 1),
            row_start(state_.window_top));
  fill_row(state_.window_bottom, fill_attribute);
}

void TextScreen::begin_echo() {
  state_.echo_mode = true;
}

void TextScreen::end_echo() {
  state_.echo_mode = false;
}

// Moves without erasing and, unlike the left code, is not held by the window's edges. From columns
// + 1 it goes to the last column, the cell just written.
void TextScreen::step_back() {
  if (state_.cursor_column > 1) {
    --state_.cursor_column;
  } else if (state_.cursor_row > 1) {
    state_.cursor_column = state_.columns;
    --state_.cursor_row;
  }
}

void TextScreen::beep() {
  if (wait_until_silent_) {
    wait_until_silent_();
  }
  // Shown first, so that the bell sounds with the screen up to date.
  present();
  display_.bell();
}

// Recorded here and seen at the next present.
void TextScreen::show_cursor(CursorShape shape) {
  input_cursor_shown_ = true;
  input_cursor_shape_ = shape;
}

void TextScreen::hide_cursor() {
  input_cursor_shown_ = false;
}

// Copies the whole screen into the frame, so later writes to the cells leave the frame as it is
// until the next call.
void TextScreen::present() {
  frame_.rows = state_.rows;
  frame_.columns = state_.columns;
  frame_.cells = cells_;
  frame_.cursor_row = state_.cursor_row;
  frame_.cursor_column = state_.cursor_column;
  frame_.cursor_shown = input_cursor_shown_ || state_.cursor_visible;
  frame_.cursor_shape = input_cursor_shape_;
  display_.present(frame_);
}

void TextScreen::write_report_text(std::string_view text) {
  used_ = true;
  if (redirection_.output_redirected) {
    standard_output_.write_bytes(text);
    return;
  }
  input_cursor_shown_ = false;
  // Every byte fills a cell, control codes included.
  for (const char byte : text) {
    // The same late wrap as in put_glyph, but a scroll here takes its colours from the cell at
    // column 1.
    if (state_.cursor_column > state_.columns) feed_line(true);
    // Plain characters: the cell keeps the colours it had.
    cell(state_.cursor_row, state_.cursor_column).code = static_cast<std::uint8_t>(byte);
    ++state_.cursor_column;
  }
  present();
}

void TextScreen::write_report_line_end() {
  used_ = true;
  if (redirection_.output_redirected) {
    standard_output_.write_bytes("\r\n");
    return;
  }
  feed_line(true);
  present();
}

}  // namespace clacker::console
