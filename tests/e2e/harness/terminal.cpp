/*
 * Shows a program's output on a libvterm screen and answers questions about it in text and PC
 * colours. Bytes enter through feed; libvterm updates its cells and calls the static on_
 * functions, which record what the cells cannot tell, such as bells, scrolled-off lines and cursor
 * properties. Queries read the cells afresh through cell_at, so nothing is cached between calls.
 * Keys and libvterm's answers to the program both gather in replies_ until take_replies fetches
 * them. Rows and columns count from 1 here and from 0 in libvterm.
 */
#include "harness/terminal.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <utility>

namespace e2e {

namespace {

// ANSI colour index -> PC colour number; the renderer maps the other way. The PC swaps the
// red and blue bits relative to ANSI; indices 8-15 are the bright forms in the same order.
constexpr std::array<int, 16> pc_from_ansi = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// Default colours count as light grey on black, which makes the attribute of plain text 7.
constexpr int pc_light_grey = 7;
// libvterm marks the right half of a wide character with this in place of a code point.
constexpr uint32_t wide_continuation = 0xFFFFFFFF;
constexpr int pc_black = 0;

// The default mark is a flag on top of the colour's own type, so it is tested first; otherwise
// default text would pass for an indexed or direct colour.
int colour_index(const VTermColor& colour, bool is_foreground) {
  if (is_foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return default_colour;
  }
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
  return direct_colour;
}

// Each range adds one continuation byte carrying six bits: U+00E9 becomes C3 A9, and U+2500
// becomes E2 94 80.
void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::string trimmed(std::string text) {
  // For a text of spaces alone, or an empty one, the search gives npos; adding 1 wraps to 0 and
  // everything is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Position& position) {
  return out << "(" << position.row << ", " << position.column << ")";
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  for (char32_t code : text) append_utf8(out, code);
  return out;
}

// A backslash is doubled so that a literal "\e" in the text differs from an escape byte. Bytes
// from 0x80 up pass unchanged, which keeps UTF-8 readable.
std::string printable(std::string_view bytes) {
  std::string out;
  for (unsigned char byte : bytes) {
    if (byte == 0x1B) {
      out += "\\e";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\\') {
      out += "\\\\";
    } else if (byte < 0x20 || byte == 0x7F) {
      // Room for a backslash, x, two digits and the terminating null: byte 0x07 gives "\x07".
      std::array<char, 5> hex{};
      std::snprintf(hex.data(), hex.size(), "\\x%02x", byte);
      out += hex.data();
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

Terminal::Terminal(int rows, int columns)
    : vterm_(vterm_new(rows, columns)), rows_(rows), columns_(columns) {
  vterm_set_utf8(vterm_.get(), 1);
  vterm_output_set_callback(vterm_.get(), &Terminal::on_output, this);
  // The screen belongs to vterm_ and is freed with it. The callback table below is static because
  // libvterm keeps only a pointer to it, and it keeps `this` as well, so the object must stay at
  // its address.
  screen_ = vterm_obtain_screen(vterm_.get());
  static const VTermScreenCallbacks callbacks = {
      .damage = &Terminal::on_damage,
      .moverect = nullptr,
      .movecursor = nullptr,
      .settermprop = &Terminal::on_settermprop,
      .bell = &Terminal::on_bell,
      .resize = nullptr,
      .sb_pushline = &Terminal::on_pushline,
      .sb_popline = nullptr,
  };
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  // Like xterm: a program may switch to the alternate screen; the tests want to see it if so.
  vterm_screen_enable_altscreen(screen_, 1);
  // Comes after the callbacks are set, so that the cursor properties the reset establishes reach
  // on_settermprop.
  vterm_screen_reset(screen_, 1);
}

Terminal::~Terminal() = default;

// An escape sequence or UTF-8 character may be split between two calls, since libvterm keeps its
// parser state.
void Terminal::feed(std::string_view bytes) {
  vterm_input_write(vterm_.get(), bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen_);
}

void Terminal::resize(int rows, int columns) {
  // The loops over the screen run to these copies of the size, so they must change together with
  // libvterm's own.
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vterm_.get(), rows, columns);
  vterm_screen_flush_damage(screen_);
}

std::string Terminal::take_replies() {
  // Emptied as it is handed over, so that no reply is sent to the program twice.
  return std::exchange(replies_, std::string());
}

void Terminal::press_key(VTermKey key, VTermModifier modifiers) {
  // The encoded key arrives in replies_ through on_output; the caller has to fetch it with
  // take_replies and send it on.
  vterm_keyboard_key(vterm_.get(), key, modifiers);
}

void Terminal::press_char(char32_t character, VTermModifier modifiers) {
  vterm_keyboard_unichar(vterm_.get(), character, modifiers);
}

Cell Terminal::cell_at(VTermPos position) const {
  VTermScreenCell raw{};
  vterm_screen_get_cell(screen_, position, &raw);
  Cell cell;
  // Width 0 is how row_text recognises the right half and leaves it out.
  if (raw.chars[0] == wide_continuation) {
    cell.width = 0;
    return cell;
  }
  // A cell holds a base character followed by any combining marks; a zero ends the list unless the
  // array is full.
  for (uint32_t code : raw.chars) {
    if (code == 0) break;
    cell.text += static_cast<char32_t>(code);
  }
  if (!cell.text.empty()) cell.glyph = cell.text.front();
  // Colours are kept as set, before any reversal; pc_foreground and pc_background do the swap.
  cell.foreground = colour_index(raw.fg, true);
  cell.background = colour_index(raw.bg, false);
  cell.bold = raw.attrs.bold;
  cell.blink = raw.attrs.blink;
  cell.reverse = raw.attrs.reverse;
  cell.underline = raw.attrs.underline != VTERM_UNDERLINE_OFF;
  cell.width = raw.width;
  return cell;
}

Cell Terminal::cell(int row, int column) const {
  return cell_at(VTermPos{.row = row - 1, .col = column - 1});
}

std::string Terminal::row_text(int row) const {
  return row_text(row, columns_);
}

std::string Terminal::row_text(int row, int width) const {
  std::string out;
  // The width counts columns, not bytes, and is cut to the screen. Cells never written count as
  // spaces, so columns stay aligned.
  for (int column = 1; column <= std::min(width, columns_); ++column) {
    const Cell here = cell(row, column);
    if (here.width == 0) continue;  // the right half of a wide character
    if (here.text.empty()) {
      out += ' ';
    } else {
      out += to_utf8(here.text);
    }
  }
  return out;
}

std::string Terminal::row_text_trimmed(int row) const {
  return trimmed(row_text(row));
}

std::string Terminal::text_trimmed() const {
  std::string out;
  for (int row = 1; row <= rows_; ++row) {
    if (row > 1) out += '\n';
    out += row_text_trimmed(row);
  }
  return out;
}

std::string Terminal::wrapped_text(int first_row, int last_row, std::optional<int> width) const {
  std::string out;
  // Rows join without a separator and keep their trailing spaces, so a word broken at the margin
  // becomes whole again while a space at the end of a row still separates words.
  for (int row = first_row; row <= last_row; ++row) out += row_text(row, width.value_or(columns_));
  return out;
}

bool Terminal::contains(std::string_view utf8) const {
  return find(utf8).has_value();
}

// Gives the topmost match, and the leftmost within its row; text that runs over into the next row
// is not found.
std::optional<Position> Terminal::find(std::string_view utf8) const {
  for (int row = 1; row <= rows_; ++row) {
    const std::string text = row_text(row);
    const std::size_t at = text.find(utf8);
    if (at == std::string::npos) continue;
    // Count code points before the match to turn the byte offset into a column.
    int column = 1;
    // Continuation bytes have the form 10xxxxxx and are not counted: in "é=x" the x is at byte
    // offset 3 but in column 3, since é takes two bytes.
    for (std::size_t i = 0; i < at; ++i) {
      if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
    }
    return Position{.row = row, .column = column};
  }
  return std::nullopt;
}

bool Terminal::blank() const {
  for (int row = 1; row <= rows_; ++row) {
    for (int column = 1; column <= columns_; ++column) {
      // Only characters count, so spaces on a coloured background are still blank.
      if (cell(row, column).glyph != U' ') return false;
    }
  }
  return true;
}

std::optional<int> Terminal::pc_colour(int ansi, bool is_foreground, bool bold) const {
  if (ansi == default_colour) return is_foreground ? pc_light_grey : pc_black;
  // Indices of the 256-colour palette beyond the first 16 have no PC equivalent.
  if (ansi < 0 || ansi >= static_cast<int>(pc_from_ansi.size())) return std::nullopt;
  int pc = pc_from_ansi[ansi];
  // ANSI red, 1, maps to PC 4 and, when bold is shown as bright, to 12. Colours already bright
  // stay as they are.
  if (is_foreground && bold && bold_is_bright_ && pc < 8) pc += 8;
  return pc;
}

std::optional<int> Terminal::pc_foreground(int row, int column) const {
  const Cell here = cell(row, column);
  // A reversed cell shows its background colour as the foreground, with that side's default:
  // reversed plain text is black on light grey, attribute 0 + 16 * 7 = 112.
  if (here.reverse) return pc_colour(here.background, false, false);
  return pc_colour(here.foreground, true, here.bold);
}

std::optional<int> Terminal::pc_background(int row, int column) const {
  const Cell here = cell(row, column);
  if (here.reverse) return pc_colour(here.foreground, true, here.bold);
  return pc_colour(here.background, false, false);
}

std::optional<int> Terminal::pc_attribute(int row, int column) const {
  const std::optional<int> foreground = pc_foreground(row, column);
  const std::optional<int> background = pc_background(row, column);
  if (!foreground || !background) return std::nullopt;
  // The background keeps three bits because bit 7 means blinking. Yellow (14) on blue (1) gives 14
  // + 16 = 30, or 158 when it blinks.
  return *foreground + 16 * (*background % 8) + (cell(row, column).blink ? 128 : 0);
}

std::vector<AttributeRun> Terminal::attribute_runs(int row, std::optional<int> width) const {
  const int last_column = std::min(width.value_or(columns_), columns_);
  std::vector<AttributeRun> runs;
  for (int column = 1; column <= last_column; ++column) {
    const std::optional<int> attribute = pc_attribute(row, column);
    // Two empty attributes compare equal, so neighbouring cells outside the 16 colours share a run
    // too. The runs cover the columns from 1 without gaps.
    if (!runs.empty() && runs.back().attribute == attribute) {
      runs.back().last_column = column;
    } else {
      runs.push_back({.first_column = column, .last_column = column, .attribute = attribute});
    }
  }
  return runs;
}

std::ostream& operator<<(std::ostream& out, const AttributeRun& run) {
  out << "columns " << run.first_column << "-" << run.last_column << ": attribute ";
  if (run.attribute) return out << *run.attribute;
  return out << "outside the 16 colours";
}

Position Terminal::cursor() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_.get()), &position);
  return Position{.row = position.row + 1, .column = position.col + 1};
}

std::string Terminal::dump() const {
  std::ostringstream out;
  out << "screen " << rows_ << "x" << columns_ << ", cursor " << cursor()
      << (cursor_visible_ ? " visible" : " hidden") << "\n";
  for (int row = 1; row <= rows_; ++row) {
    std::array<char, 16> number{};
    std::snprintf(number.data(), number.size(), "%3d |", row);
    out << number.data() << row_text(row) << "|\n";
  }
  // Runs of cells whose attribute is not the normal 7, so colour faults show too.
  for (int row = 1; row <= rows_; ++row) {
    for (const AttributeRun& run : attribute_runs(row)) {
      // An empty attribute differs from 7 as well, so runs outside the 16 colours are listed.
      if (run.attribute != pc_light_grey) out << "row " << row << " " << run << "\n";
    }
  }
  return out.str();
}

// Needs no bookkeeping, because queries read the cells directly; returning 1 tells libvterm the
// event was handled.
int Terminal::on_damage(VTermRect, void*) {
  return 1;
}

int Terminal::on_settermprop(VTermProp prop, VTermValue* value, void* user) {
  auto* self = static_cast<Terminal*>(user);
  switch (prop) {
    case VTERM_PROP_CURSORVISIBLE:
      self->cursor_visible_ = value->boolean != 0;
      break;
    case VTERM_PROP_CURSORBLINK:
      self->cursor_blinking_ = value->boolean != 0;
      break;
    case VTERM_PROP_CURSORSHAPE:
      self->cursor_shape_ = value->number;
      break;
    case VTERM_PROP_ALTSCREEN:
      // Set but not cleared here, so a test can still see the switch after the program has
      // returned to the main screen.
      if (value->boolean != 0) self->alternate_screen_entered_ = true;
      break;
    default:
      break;
  }
  return 1;
}

int Terminal::on_bell(void* user) {
  ++static_cast<Terminal*>(user)->bells_;
  return 1;
}

// Called as a line leaves the top of the screen. It is turned into text at once, by the same rules
// as row_text, and appended, so the oldest line comes first.
int Terminal::on_pushline(int columns, const VTermScreenCell* cells, void* user) {
  std::string line;
  for (int column = 0; column < columns; ++column) {
    if (cells[column].chars[0] == wide_continuation) continue;
    if (cells[column].chars[0] == 0) {
      line += ' ';
      continue;
    }
    for (uint32_t code : cells[column].chars) {
      if (code == 0) break;
      append_utf8(line, static_cast<char32_t>(code));
    }
  }
  static_cast<Terminal*>(user)->scrolled_off_.push_back(trimmed(std::move(line)));
  return 1;
}

void Terminal::on_output(const char* bytes, std::size_t length, void* user) {
  // Several chunks may arrive before they are fetched, so they are appended; the length counts, as
  // the bytes need not end in a null.
  static_cast<Terminal*>(user)->replies_.append(bytes, length);
}

}  // namespace e2e
