/*
 * Compares a window's size with the size the screen needs and turns the difference into text,
 * either an escape sequence asking the terminal to grow or a sentence for the user. Nothing here
 * writes to a terminal or keeps state: the caller measures the window, finds its place and sends
 * or shows the result.
 */
#include "platform/terminal/window_size.hpp"

#include <algorithm>

namespace clacker::platform {
namespace {

std::string count_of(int count, const char* one, const char* many) {
  return count == 1 ? std::string("one ") + one : std::to_string(count) + " " + many;
}

std::string size_text(console::DisplaySize size) {
  return std::to_string(size.columns) + "x" + std::to_string(size.rows);
}

// The quickest fix in tmux for a window only rows short is the rows its status line takes.
std::string tmux_hint(int columns_short, int rows_short, int status_rows) {
  // Both shortfalls are tested first, so the later lines deal with one direction alone. One row
  // short with a one-row status line gets the `status off` advice; two rows short needs a taller
  // pane.
  if (columns_short > 0 && rows_short > 0) return " (in tmux: a larger pane)";
  if (columns_short > 0) return " (in tmux: a wider pane)";
  if (rows_short <= status_rows) return " (in tmux: `tmux set status off`, or a taller pane)";
  return " (in tmux: a taller pane)";
}

// xterm refuses the window-size request by default (allowWindowOps): its size is given at start.
std::string xterm_hint(console::DisplaySize found, console::DisplaySize needed) {
  // Each direction is raised separately: 100x20 found and 80x25 needed gives 100x25, so following
  // the advice costs no columns.
  const console::DisplaySize enough{.rows = std::max(found.rows, needed.rows),
                                    .columns = std::max(found.columns, needed.columns)};
  return " (in xterm: start it with `-geometry " + size_text(enough) + "`)";
}

}  // namespace

bool window_fits(console::DisplaySize found, console::DisplaySize needed) {
  return found.rows >= needed.rows && found.columns >= needed.columns;
}

std::string window_size_request(console::DisplaySize found, console::DisplaySize needed) {
  // The sequence takes rows before columns, the reverse of size_text(): 80x24 found and 80x25
  // needed gives 8;25;80.
  return "\033[8;" + std::to_string(std::max(found.rows, needed.rows)) + ";" +
         std::to_string(std::max(found.columns, needed.columns)) + "t";
}

// Expects a window for which window_fits() is false; otherwise there is no change to name.
std::string window_too_small_message(console::DisplaySize found, console::DisplaySize needed,
                                     const WindowPlace& place) {
  const int columns_short = std::max(needed.columns - found.columns, 0);
  const int rows_short = std::max(needed.rows - found.rows, 0);
  std::string change;
  if (columns_short > 0) change = count_of(columns_short, "column", "columns") + " wider";
  if (columns_short > 0 && rows_short > 0) change += " and ";
  if (rows_short > 0) change += count_of(rows_short, "row", "rows") + " taller";
  std::string message = "the window is " + size_text(found) +
                        " (columns x rows) and Clacker needs " + size_text(needed) +
                        ": make the window " + change;
  switch (place.kind) {
    case WindowPlace::Kind::tmux_pane:
      message += tmux_hint(columns_short, rows_short, place.tmux_status_rows);
      break;
    case WindowPlace::Kind::xterm:
      message += xterm_hint(found, needed);
      break;
    case WindowPlace::Kind::window:
      break;
  }
  return message;
}

}  // namespace clacker::platform
