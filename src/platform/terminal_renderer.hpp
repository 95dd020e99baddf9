// Turns screen frames into the bytes that bring a terminal from what it shows to the new frame.
//
// Pure: no system calls, only the terminal's terminfo strings. It remembers what it sent, so a
// frame that did not change costs nothing, only changed cells are drawn and colours are set only
// when they differ. The first frame, one after invalidate() and one after a change of size clear
// the terminal and draw everything but the blank cells that the clear already shows (on a terminal
// that erases in the current background, the colours of the most common blank). The screen sits at
// the terminal's top left; what does not fit is left out, and the bottom-right cell is never
// written on a terminal that would scroll from it.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "console/display_port.hpp"
#include "platform/terminal_capabilities.hpp"

namespace clacker::platform {

class FrameRenderer {
 public:
  explicit FrameRenderer(TerminalCapabilities capabilities);

  // The bytes for frame on a terminal of terminal_size, given all earlier output arrived.
  std::string render(const console::ScreenFrame& frame, console::DisplaySize terminal_size);
  // The terminal shows something unknown now: the next render starts from a clear screen.
  void invalidate() { drawn_ = false; }

 private:
  // The rendition of a cell in the terminal's terms: colour numbers (-1: the terminal's
  // default) and the modes that only sgr0 switches off.
  struct Look {
    int foreground = -1;
    int background = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool operator==(const Look&) const = default;
  };
  enum class CursorMode { hidden, normal, very_visible };

  // Every cell asks for its look, so each attribute's is worked out once, at construction.
  Look look_of(std::uint8_t attribute) const { return looks_[attribute]; }
  Look look_from_capabilities(std::uint8_t attribute) const;
  // The attribute of most of the frame's blank cells: the one worth clearing the screen in.
  static std::uint8_t commonest_blank_attribute(const console::ScreenFrame& frame);
  void set_look(const Look& wanted, std::string& out);
  void move_to(int row, int column, std::string& out);
  void place_cursor(const console::ScreenFrame& frame, console::DisplaySize size, std::string& out);

  TerminalCapabilities caps_;
  std::array<Look, 256> looks_{};
  bool drawn_ = false;
  console::ScreenFrame shown_;
  console::DisplaySize shown_size_;
  std::optional<Look> look_;  // unknown until the first sgr0
  Look cleared_look_;         // what a blank cell left by the last clear looks like
  int at_row_ = -1;           // the terminal cursor, 0-based; -1: unknown
  int at_column_ = -1;
  std::optional<CursorMode> cursor_mode_;
  std::optional<console::CursorShape> cursor_shape_;
};

}  // namespace clacker::platform
