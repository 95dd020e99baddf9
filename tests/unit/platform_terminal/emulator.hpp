// A terminal emulator (libvterm) that rendered bytes are fed into and read back from, cell by
// cell, with the cursor's position, visibility and shape.
#pragma once

#include <vterm.h>

#include <memory>
#include <string>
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

  void feed(const std::string& bytes) {
    vterm_input_write(vt_.get(), bytes.data(), bytes.size());
    vterm_screen_flush_damage(screen_);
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
  std::unique_ptr<VTerm, Free> vt_;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
};

}  // namespace clacker::platform::emulation
