#include "harness/printer_report.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace e2e {

bool expect_report_then_end(Session& session, std::string_view message, int report_row, Here here) {
  if (!session.wait_for_text(key_prompt, default_timeout, here)) return false;
  const Terminal& screen = session.screen();
  const std::regex report(std::string(message) +
                          " in module X        at address [0-9A-F]{4}:[0-9A-F]{4}");
  bool ok = std::regex_match(screen.row_text_trimmed(report_row), report) &&
            screen.row_text_trimmed(report_row + 1).empty() &&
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
  if (session.modes_now() != session.modes_before()) {
    ADD_FAILURE_AT(here.file_name(), here.line()) << "the terminal's modes were not given back";
    ok = false;
  }
  return ok;
}

}  // namespace e2e
