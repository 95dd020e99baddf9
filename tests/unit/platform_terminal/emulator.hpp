// A terminal emulator (libvterm) that rendered bytes are fed into and read back from, cell by
// cell, with the cursor's position, visibility and shape.
//
// libvterm erases in the current background (back-colour erase). To stand in for a terminal
// without it, erases_in_background(false) makes every erase or insert that runs while the pen has
// a colour or reverse video count as a wrong erase: such a terminal would leave default blanks.
#pragma once

#include <vterm.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace clacker::platform::emulation {

class Emulator {
 public:
  Emulator(int rows, int columns) : rows_(rows), columns_(columns) {
    vt_.reset(vterm_new(rows, columns));
    vterm_set_utf8(vt_.get(), 1);
    screen_ = vterm_obtain_screen(vt_.get());
    callbacks_.settermprop = &Emulator::on_termprop;
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
  }

  void erases_in_background(bool bce) { bce_ = bce; }
  // Erases done with a pen that a terminal without back-colour erase would not use.
  int wrong_erases() const { return wrong_erases_; }

  void feed(std::string_view bytes) {
    if (!bce_) {
      // Up to each erasing control sequence, then the pen is looked at before it runs.
      std::size_t done = 0;
      for (std::size_t at = bytes.find("\x1b["); at != std::string_view::npos;
           at = bytes.find("\x1b[", at + 1)) {
        std::size_t end = at + 2;
        while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7e)) ++end;
        if (end >= bytes.size() ||
            std::string_view("JKX@LPM").find(bytes[end]) == std::string_view::npos) {
          continue;
        }
        write(bytes.substr(done, at - done));
        done = at;
        if (!pen_is_plain()) ++wrong_erases_;
      }
      bytes.remove_prefix(done);
    }
    write(bytes);
  }

  struct Shown {
    char32_t glyph = U' ';
    int foreground = -1;  // -1: the default colour
    int background = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool operator==(const Shown&) const = default;
  };

  Shown at(int row, int column) const {  // 1-based
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    Shown shown;
    shown.glyph = cell.chars[0] == 0 ? U' ' : cell.chars[0];
    shown.foreground = colour_number(cell.fg);
    shown.background = colour_number(cell.bg);
    shown.bold = cell.attrs.bold != 0;
    shown.blink = cell.attrs.blink != 0;
    shown.reverse = cell.attrs.reverse != 0;
    return shown;
  }

  std::pair<int, int> cursor() const {  // 1-based
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_.get()), &pos);
    return {pos.row + 1, pos.col + 1};
  }

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  bool cursor_visible = true;
  bool cursor_blinks = true;
  int cursor_shape = VTERM_PROP_CURSORSHAPE_BLOCK;

 private:
  void write(std::string_view bytes) {
    vterm_input_write(vt_.get(), bytes.data(), bytes.size());
    vterm_screen_flush_damage(screen_);
  }

  bool pen_is_plain() const {
    VTermState* state = vterm_obtain_state(vt_.get());
    VTermValue background{};
    VTermValue reverse{};
    vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &background);
    vterm_state_get_penattr(state, VTERM_ATTR_REVERSE, &reverse);
    return VTERM_COLOR_IS_DEFAULT_BG(&background.color) && reverse.boolean == 0;
  }

  static int colour_number(const VTermColor& colour) {
    if (VTERM_COLOR_IS_DEFAULT_FG(&colour) || VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
      return -1;
    }
    return VTERM_COLOR_IS_INDEXED(&colour) ? colour.indexed.idx : -2;
  }

  static int on_termprop(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<Emulator*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible = value->boolean != 0;
    if (prop == VTERM_PROP_CURSORBLINK) self->cursor_blinks = value->boolean != 0;
    if (prop == VTERM_PROP_CURSORSHAPE) self->cursor_shape = value->number;
    return 1;
  }

  struct Free {
    void operator()(VTerm* vt) const { vterm_free(vt); }
  };
  int rows_;
  int columns_;
  bool bce_ = true;
  int wrong_erases_ = 0;
  std::unique_ptr<VTerm, Free> vt_;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
};

}  // namespace clacker::platform::emulation
