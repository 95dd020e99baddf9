/*
 * Feeds lines to the typing loop and decides from the printer's side and the screen together when
 * each cycle is over. Both functions rely on waiting_for_line, so the loop must already be at its
 * prompt when they are called.
 */
#include "harness/typing_lines.hpp"

#include <gtest/gtest.h>

#include <string>

#include "harness/typewriter.hpp"

namespace e2e {

bool type_line(Session& session, const ByteLog& printer, std::string_view line,
               std::size_t total_bytes, std::string_view row_13, Here here) {
  session.send(std::string(line) + "\r", here);
  // total_bytes counts everything since the log began, not just this line, so callers must add up
  // earlier output.
  if (!printer.wait_for_size(total_bytes, default_timeout, here)) return false;
  return session.wait_until(
      [&](const Terminal& screen) {
        std::string redrawn = screen.row_text(13, 78);
        // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0: the whole string is
        // erased and matches an empty row_13.
        redrawn.erase(redrawn.find_last_not_of(' ') + 1);
        return waiting_for_line(screen) && redrawn == row_13;
      },
      "the next cycle with \"" + std::string(row_13) + "\" on row 13", default_timeout, here);
}

bool type_until_a_line_waits(Session& session, TcpPrinter& printer, std::size_t stopped_at,
                             Here here) {
  for (int line = 0; line < 300; ++line) {
    std::string typed = "line " + std::to_string(line) + " ";
    typed.resize(78, 'y');
    session.send(typed + "\r", here);
    bool waits = false;
    int unacknowledged_before = 0;
    const bool went_on = session.wait_until(
        [&](const Terminal& screen) {
          // A line whose end the printer has not acknowledged on two looks in a row waits for
          // good: a byte on its way is acknowledged within microseconds.
          const int unacknowledged =
              printer.received().size() >= stopped_at && !screen.cursor_visible()
                  ? printer.unacknowledged()
                  : 0;
          // Looks of 0, 158, 79, 79 set waits only at the last; the test for > 0 keeps two zeros
          // from counting.
          waits = unacknowledged > 0 && unacknowledged == unacknowledged_before;
          unacknowledged_before = unacknowledged;
          return waits || (waiting_for_line(screen) && screen.row_text(13, 78) == typed);
        },
        "the next cycle, or a line waiting for the printer", default_timeout, here);
    if (!went_on) return false;
    if (waits) return true;
  }
  ADD_FAILURE_AT(here.file_name(), here.line()) << "no line waited for the printer\n"
                                                << session.describe();
  return false;
}

}  // namespace e2e
