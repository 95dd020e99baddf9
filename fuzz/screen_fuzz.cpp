// The text screen's operations in any order with any arguments, echo mode included.
//
// Input: byte 0 picks the display's size (bits 0-2) and redirects standard output (bit 3). Then
// operations, each an operation byte (low 4 bits the operation, bit 4 a flag) and its arguments.
// A number is one byte 0 to 254, or 255 and two more bytes (a signed 16-bit value, low byte
// first), so that readable seeds say "\x04\x03\x0e\x01" and the fuzzer still reaches -1 and 256.
//
// Checked after every operation: the screen's invariants. An operation that raises error 5 has
// changed nothing. A text of glyphs only, written with output on the screen, leaves the cursor
// where the fit and wrap rules put it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "checks.hpp"
#include "console/byte_string.hpp"
#include "console/text_screen.hpp"
#include "fake_byte_output.hpp"
#include "frame/program_end.hpp"

namespace clacker::fuzz {
namespace {

using console::Arg;

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return next_ >= size_; }
  std::uint8_t byte() { return next_ < size_ ? data_[next_++] : 0; }
  std::uint8_t peek() const { return next_ < size_ ? data_[next_] : 0; }
  int number() {
    const std::uint8_t first = byte();
    if (first != 255) return first;
    const std::uint8_t low = byte();
    const std::uint8_t high = byte();
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
  }
  // Arguments left out or given, as the bits of a mask say.
  Arg optional_number(std::uint8_t mask, int bit) {
    if ((mask & (1u << bit)) == 0) return std::nullopt;
    return number();
  }
  std::string bytes() {
    const std::size_t count = byte();
    std::string text;
    while (text.size() < count && !done()) text.push_back(static_cast<char>(byte()));
    return text;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t next_ = 0;
};

bool is_control(std::uint8_t code) {
  switch (code) {
    case 7:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 28:
    case 29:
    case 30:
    case 31:
      return true;
    default:
      return false;
  }
}

// Where write_text leaves the cursor for a text of glyphs: a text that does not fit into the
// rest of the row starts on the next unless at column 1; a glyph past the last column wraps
// first; a line end from the label row continues at the bottom of the text window.
struct CursorModel {
  int rows;
  int columns;
  int row;
  int column;

  void new_line() {
    column = 1;
    if (row == rows) row = rows - 1;
    if (row != rows - 1) ++row;
  }
  void write(const std::string& text, bool line_end) {
    const int left = columns - column + 1;
    if (static_cast<int>(text.size()) > left && column != 1) new_line();
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (column == columns + 1) new_line();
      ++column;
    }
    if (line_end) new_line();
  }
};

bool same_state(const console::ScreenState& a, const console::ScreenState& b) {
  return a.rows == b.rows && a.columns == b.columns && a.window_top == b.window_top &&
         a.window_bottom == b.window_bottom && a.cursor_row == b.cursor_row &&
         a.cursor_column == b.cursor_column && a.key_line_on == b.key_line_on &&
         a.foreground == b.foreground && a.background == b.background && a.border == b.border &&
         a.write_attribute == b.write_attribute && a.fill_attribute == b.fill_attribute &&
         a.cursor_visible == b.cursor_visible && a.echo_mode == b.echo_mode &&
         a.normal_cursor_shape.first == b.normal_cursor_shape.first &&
         a.normal_cursor_shape.last == b.normal_cursor_shape.last &&
         a.insert_cursor_shape.first == b.insert_cursor_shape.first &&
         a.insert_cursor_shape.last == b.insert_cursor_shape.last;
}

constexpr std::array<console::DisplaySize, 8> kSizes{{
    {25, 80},
    {25, 40},
    {43, 80},
    {50, 40},
    {30, 100},
    {0, 0},
    {24, 80},  // too small: start-up fails
    {25, 39},  // too narrow: start-up fails
}};

// move_cursor, set_colours, clear_screen and set_screen_mode check their arguments.
bool may_refuse_arguments(std::uint8_t op) {
  const int operation = op & 0x0F;
  return operation == 4 || operation == 5 || operation == 6 || operation == 10;
}

// write_text, checked against the cursor model where the text is glyphs only.
void write_text(console::TextScreen& screen, Reader& in, bool line_end, bool output_redirected) {
  const console::ScreenState& state = screen.screen_state();
  const std::string text = in.bytes();
  bool glyphs_only = !output_redirected && !state.echo_mode;
  for (const char c : text) glyphs_only = glyphs_only && !is_control(static_cast<std::uint8_t>(c));
  CursorModel model{state.rows, state.columns, state.cursor_row, state.cursor_column};
  screen.write_text(console::ByteString(text), line_end);
  if (glyphs_only) {
    model.write(text, line_end);
    require(state.cursor_row == model.row && state.cursor_column == model.column,
            "write_text leaves the cursor where the fit and wrap rules put it");
  }
}

void move_cursor(console::TextScreen& screen, Reader& in) {
  const console::ScreenState& state = screen.screen_state();
  const std::uint8_t mask = in.byte();
  const Arg row = in.optional_number(mask, 0);
  const Arg column = in.optional_number(mask, 1);
  const Arg visible = in.optional_number(mask, 2);
  const Arg first = in.optional_number(mask, 3);
  const Arg last = in.optional_number(mask, 4);
  screen.move_cursor(row, column, visible, first, last);
  if (row) require(state.cursor_row == *row, "move_cursor puts the cursor on its row");
  if (column) require(state.cursor_column == *column, "move_cursor puts the cursor in its column");
}

void set_colours(console::TextScreen& screen, Reader& in) {
  const std::uint8_t mask = in.byte();
  const Arg foreground = in.optional_number(mask, 0);
  const Arg background = in.optional_number(mask, 1);
  const Arg border = in.optional_number(mask, 2);
  screen.set_colours(foreground, background, border);
}

void set_screen_mode(console::TextScreen& screen, Reader& in) {
  const std::uint8_t mask = in.byte();
  const Arg mode = in.optional_number(mask, 0);
  const Arg colour_switch = in.optional_number(mask, 1);
  const Arg active_page = in.optional_number(mask, 2);
  const Arg display_page = in.optional_number(mask, 3);
  screen.set_screen_mode(mode, colour_switch, active_page, display_page);
}

// Runs one operation with the arguments that follow it in the input.
void operate(console::TextScreen& screen, Reader& in, bool output_redirected) {
  const std::uint8_t op = in.byte();
  const bool flag = (op & 0x10u) != 0;
  switch (op & 0x0Fu) {
    case 0:
      return write_text(screen, in, flag, output_redirected);
    case 1:
      return screen.put_char(in.byte());
    case 2:
      for (const char c : in.bytes()) screen.put_char(static_cast<std::uint8_t>(c));
      return;
    case 3:
      if (screen.screen_state().echo_mode) return screen.end_echo();
      return screen.begin_echo();
    case 4:
      return move_cursor(screen, in);
    case 5:
      return set_colours(screen, in);
    case 6:
      return screen.clear_screen(flag ? Arg(in.number()) : std::nullopt);
    case 7:
      return screen.set_key_line(in.number());
    case 8:
      return screen.new_line();
    case 9:
      return screen.scroll_window();
    case 10:
      return set_screen_mode(screen, in);
    case 11:
      if (flag) {
        screen.show_cursor(console::CursorShape::insert);
      } else {
        screen.hide_cursor();
      }
      return screen.present();
    case 12:
      return screen.beep();
    case 13:
      if (flag) return screen.write_report_line_end();
      return screen.write_report_text(in.bytes());
    default:
      return screen.present();
  }
}

void run(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return;
  Reader in(data, size);
  const std::uint8_t how = in.byte();
  const bool output_redirected = (how & 0x08u) != 0;
  CheckingDisplay display(kSizes[how & 0x07u]);
  fakes::FakeByteOutput standard_output;
  const frame::Redirection redirection{false, output_redirected};
  console::TextScreen screen(display, standard_output, redirection);
  try {
    screen.open_screen();
  } catch (const frame::ProgramEnd& end) {
    require(end.kind == frame::EndKind::startup_failure, "a too small display fails start-up");
    return;
  }
  check_screen_state(screen.screen_state());

  while (!in.done()) {
    const console::ScreenState before = screen.screen_state();
    std::vector<console::Cell> cells_before;
    if (may_refuse_arguments(in.peek())) {
      screen.present();
      cells_before = screen.frame().cells;
    }
    try {
      operate(screen, in, output_redirected);
    } catch (const frame::ProgramEnd& end) {
      require(end.kind == frame::EndKind::error &&
                  end.error_number == frame::ErrorNumber::illegal_function_call,
              "a bad argument raises error 5");
      require(!cells_before.empty(), "only operations with checked arguments raise errors");
      require(same_state(before, screen.screen_state()),
              "error 5 leaves the screen state as it was");
      screen.present();
      require(screen.frame().cells == cells_before, "error 5 leaves the cells as they were");
    }
    check_screen_state(screen.screen_state());
  }
  screen.close_screen();
  check_screen_state(screen.screen_state());
}

}  // namespace
}  // namespace clacker::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  clacker::fuzz::run(data, size);
  return 0;
}
