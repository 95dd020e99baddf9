#include "harness/printer_report.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

namespace e2e {

bool expect_report_then_end(Session& session, std::string_view message, int report_row,
                            std::string_view after_end, Here here) {
  if (!session.wait_for_text(key_prompt, default_timeout, here)) return false;
  const Terminal& screen = session.screen();
  // Columns 79 and 80 keep what a long typed line left there.
  const std::regex report(std::string(message) +
                          " in module X        at address [0-9A-F]{4}:[0-9A-F]{4} *");
  bool ok = std::regex_match(screen.row_text(report_row, 78), report) &&
            screen.row_text(report_row + 1, 78) == std::string(78, ' ') &&
            screen.row_text(report_row + 2).starts_with(key_prompt);
  if (!ok) {
    ADD_FAILURE_AT(here.file_name(), here.line())
        << "expected \"" << message << " in module X ...\" on row " << report_row
        << ", an empty row and the key prompt\n"
        << session.describe();
  }
  // Keys typed before the prompt waits are thrown away, so type only once it waits.
  if (!session.wait_until_reading(default_timeout, here)) return false;
  session.send("x", here);
  const ExitStatus status = session.wait_exit(default_timeout, here);
  if (status != ExitStatus::exited(0)) {
    ADD_FAILURE_AT(here.file_name(), here.line()) << "ended with " << status;
    ok = false;
  }
  // The line may wrap; the program's end leaves the cursor on the row after it.
  const std::string below_prompt =
      screen.wrapped_text(report_row + 3, std::max(report_row + 3, screen.cursor().row - 1));
  if (!after_end.empty() &&
      !std::regex_search(below_prompt, std::regex("^" + std::string(after_end)))) {
    ADD_FAILURE_AT(here.file_name(), here.line())
        << "expected a line matching \"" << after_end << "\" below the key prompt\n"
        << session.describe();
    ok = false;
  }
  if (session.modes_now() != session.modes_before()) {
    ADD_FAILURE_AT(here.file_name(), here.line()) << "the terminal's modes were not given back";
    ok = false;
  }
  return ok;
}

}  // namespace e2e
