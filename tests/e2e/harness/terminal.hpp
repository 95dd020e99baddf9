// A terminal emulator (libvterm) that end-to-end tests feed with a program's output and then
// read like a person would: cells, colours, cursor, scrolled-off lines, bells.
//
// Positions are 1-based (row 1 is the top, column 1 the left), as on the program's screen.
// Colours are reported two ways: as the terminal's own indices (ANSI 0-255, or default_colour
// where no colour was set) and as the PC colour numbers 0-15 that the program's attribute bytes
// use, so a test can compare a cell with attribute 7 (normal) or 112 (reverse video).
#pragma once

#include <vterm.h>

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

struct Position {
  int row = 1;
  int column = 1;
  friend bool operator==(const Position&, const Position&) = default;
};
std::ostream& operator<<(std::ostream& out, const Position& position);

// A cell colour that is not an index into the terminal's palette.
inline constexpr int default_colour = -1;  // no colour set: the terminal's default
inline constexpr int direct_colour = -2;   // a 24-bit colour

struct Cell {
  std::u32string text;    // every code point in the cell; empty where nothing was ever written
  char32_t glyph = U' ';  // the first code point, or a space for an empty cell
  int foreground = default_colour;  // ANSI index 0-255 as sent, before reverse is applied
  int background = default_colour;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool underline = false;
  int width = 1;  // 2 for a wide character, whose right half is a cell of width 0
};

// Neighbouring cells of one row with the same PC attribute.
struct AttributeRun {
  int first_column = 1;
  int last_column = 1;
  std::optional<int> attribute;  // nullopt: a colour outside the 16
  friend bool operator==(const AttributeRun&, const AttributeRun&) = default;
};
std::ostream& operator<<(std::ostream& out, const AttributeRun& run);

class Terminal {
 public:
  Terminal(int rows, int columns);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  int rows() const { return rows_; }
  int columns() const { return columns_; }

  // Interprets the bytes as a terminal would (UTF-8).
  void feed(std::string_view bytes);
  void resize(int rows, int columns);

  // What the terminal would answer the program (cursor reports, device attributes); taking it
  // empties it. The session writes it back to the program.
  std::string take_replies();
  // The bytes a real terminal sends for a key; appended to the replies.
  void press_key(VTermKey key, VTermModifier modifiers = VTERM_MOD_NONE);
  void press_char(char32_t character, VTermModifier modifiers = VTERM_MOD_NONE);

  Cell cell(int row, int column) const;
  std::string row_text(int row) const;             // UTF-8, all columns, trailing blanks kept
  std::string row_text(int row, int width) const;  // the first `width` columns only
  std::string row_text_trimmed(int row) const;     // UTF-8, trailing blanks removed
  std::string text_trimmed() const;                // every row trimmed, joined with '\n'
  // Rows first to last, their first `width` columns (all by default), joined with nothing
  // between: a text that wrapped over them at that width reads as one line again.
  std::string wrapped_text(int first_row, int last_row, std::optional<int> width = {}) const;
  bool contains(std::string_view utf8) const;                 // on any one row
  std::optional<Position> find(std::string_view utf8) const;  // first match, top to bottom
  bool blank() const;                                         // every cell shows a space

  // PC colour numbers 0-15 of what the cell shows, reverse video applied. The terminal's
  // default foreground counts as 7 and its default background as 0 (light grey on black).
  // With bold_is_bright (8-colour terminals) bold makes a dark foreground bright. Returns
  // nullopt for a colour outside the 16 (a 256-colour index or a direct colour).
  std::optional<int> pc_foreground(int row, int column) const;
  std::optional<int> pc_background(int row, int column) const;
  // The PC attribute byte: foreground + 16 * (background mod 8) + 128 when blinking.
  std::optional<int> pc_attribute(int row, int column) const;
  void set_bold_is_bright(bool on) { bold_is_bright_ = on; }
  // The row's first `width` columns (all by default) as runs of one attribute, left to right:
  // {{1, 32, 7}, {33, 40, 112}, {41, 80, 7}} for a row with columns 33 to 40 in reverse video.
  std::vector<AttributeRun> attribute_runs(int row, std::optional<int> width = {}) const;

  Position cursor() const;
  bool cursor_visible() const { return cursor_visible_; }
  int cursor_shape() const { return cursor_shape_; }  // VTERM_PROP_CURSORSHAPE_*
  bool cursor_blinking() const { return cursor_blinking_; }
  bool alternate_screen_entered() const { return alternate_screen_entered_; }
  int bells() const { return bells_; }
  // Rows pushed off the top by scrolling, oldest first, UTF-8 and trimmed.
  const std::vector<std::string>& scrolled_off() const { return scrolled_off_; }

  // A picture of the screen for failure messages: numbered rows, the cursor, and where the
  // PC attribute is not 7.
  std::string dump() const;

 private:
  static int on_damage(VTermRect rect, void* user);
  static int on_settermprop(VTermProp prop, VTermValue* value, void* user);
  static int on_bell(void* user);
  static int on_pushline(int columns, const VTermScreenCell* cells, void* user);
  static void on_output(const char* bytes, std::size_t length, void* user);

  Cell cell_at(VTermPos position) const;
  std::optional<int> pc_colour(int ansi, bool is_foreground, bool bold) const;

  struct VTermDeleter {
    void operator()(VTerm* vterm) const { vterm_free(vterm); }
  };
  std::unique_ptr<VTerm, VTermDeleter> vterm_;
  VTermScreen* screen_ = nullptr;
  int rows_ = 0;
  int columns_ = 0;
  bool bold_is_bright_ = false;
  bool cursor_visible_ = true;
  bool cursor_blinking_ = false;
  int cursor_shape_ = VTERM_PROP_CURSORSHAPE_BLOCK;
  bool alternate_screen_entered_ = false;
  int bells_ = 0;
  std::vector<std::string> scrolled_off_;
  std::string replies_;
};

// UTF-8 of code points, and a form of raw bytes fit for a failure message (\e, \r, \x01 ...).
std::string to_utf8(std::u32string_view text);
std::string printable(std::string_view bytes);

}  // namespace e2e
