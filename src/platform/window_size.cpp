/*
 * Compares a window with the size the screen needs and builds the two texts that can follow a
 * mismatch: an escape sequence that asks the terminal to resize, and a sentence that tells the
 * user what to change. The functions keep no state and do no output; sending or showing the
 * strings is left to the caller.
 */
#include "platform/window_size.hpp"

#include <algorithm>

namespace clacker::platform {
namespace {

std::string count_of(int count, const char* one, const char* many) {
  return count == 1 ? std::string("one ") + one : std::to_string(count) + " " + many;
}

std::string size_text(console::DisplaySize size) {
  return std::to_string(size.columns) + "x" + std::to_string(size.rows);
}

// tmux's status line takes a row from every window: giving it back is the quickest fix for a
// window one row short.
std::string tmux_hint(int columns_short, int rows_short) {
  if (columns_short > 0 && rows_short > 0) return " (in tmux: a larger pane)";
  if (columns_short > 0) return " (in tmux: a wider pane)";
  if (rows_short == 1) return " (in tmux: `tmux set status off`, or a taller pane)";
  return " (in tmux: a taller pane)";
}

}  // namespace

bool window_fits(console::DisplaySize found, console::DisplaySize needed) {
  return found.rows >= needed.rows && found.columns >= needed.columns;
}

std::string window_size_request(console::DisplaySize found, console::DisplaySize needed) {
  // Rows come first here, the reverse of size_text. A window of 24 rows by 100 columns that needs
  // 25 by 80 yields 8;25;100.
  return "\033[8;" + std::to_string(std::max(found.rows, needed.rows)) + ";" +
         std::to_string(std::max(found.columns, needed.columns)) + "t";
}

std::string window_too_small_message(console::DisplaySize found, console::DisplaySize needed,
                                     bool in_tmux) {
  // The clamp keeps a surplus from counting as a shortage: 100 columns against 80 gives 0, not
  // -20. At least one shortage must be above 0, or the sentence ends without naming a change.
  const int columns_short = std::max(needed.columns - found.columns, 0);
  const int rows_short = std::max(needed.rows - found.rows, 0);
  std::string change;
  if (columns_short > 0) change = count_of(columns_short, "column", "columns") + " wider";
  if (columns_short > 0 && rows_short > 0) change += " and ";
  if (rows_short > 0) change += count_of(rows_short, "row", "rows") + " taller";
  std::string message = "the window is " + size_text(found) +
                        " (columns x rows) and Clacker needs " + size_text(needed) +
                        ": make the window " + change;
  if (in_tmux) message += tmux_hint(columns_short, rows_short);
  return message;
}

}  // namespace clacker::platform
