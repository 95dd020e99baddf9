// The display as the text screen sees it: a frame of cells shown at once, and the bell.
#pragma once

#include <cstdint>
#include <vector>

namespace clacker::console {

struct Cell {
  std::uint8_t code = 32;      // code page 437
  std::uint8_t attribute = 7;  // bits 0-3 foreground, 4-6 background, 7 blink
  bool operator==(const Cell&) const = default;
};

enum class CursorShape { normal, insert };

// Everything the display shows. Rows and columns are 1-based in the cursor fields.
struct ScreenFrame {
  int rows = 25;
  int columns = 80;
  std::vector<Cell> cells;  // row-major, rows * columns
  int cursor_row = 1;
  int cursor_column = 1;  // may be columns + 1: shown at the last column
  bool cursor_shown = false;
  CursorShape cursor_shape = CursorShape::normal;

  const Cell& at(int row, int column) const { return cells[(row - 1) * columns + (column - 1)]; }
};

struct DisplaySize {
  int rows = 0;  // 0 by 0: there is no display, and output goes nowhere
  int columns = 0;
};

class Display {
 public:
  virtual ~Display() = default;
  // The size of the display as found now.
  virtual DisplaySize size() = 0;
  // Brings the display up to date with the frame: only what changed, in one write.
  virtual void present(const ScreenFrame& frame) = 0;
  virtual void bell() = 0;
};

}  // namespace clacker::console
