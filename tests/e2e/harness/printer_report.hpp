// The end that a printer failure gives a typed line: the line's own line end left the cursor on
// row 15, so the fatal report stands on row 16, row 17 is empty and row 18 holds the key prompt.
// A key then ends the program with status 0 and the terminal given back.
#pragma once

#include <string_view>

#include "harness/session.hpp"

namespace e2e {

inline constexpr std::string_view key_prompt = "Hit any key to return to system";
// Where the report of a failure while a line prints stands on an 80x25 screen.
inline constexpr int line_failure_report_row = 16;

// Waits for the key prompt, checks the report of `message` ("<message> in module X        at
// address HHHH:HHHH") on `report_row`, an empty row and then the prompt, answers the prompt and
// checks the exit status and the terminal's modes. With `after_end`, a regular expression, the
// row below the prompt must match it: the line the program writes on standard error once the
// terminal is given back. False (with test failures) if any fails.
bool expect_report_then_end(Session& session, std::string_view message,
                            int report_row = line_failure_report_row,
                            std::string_view after_end = "", Here here = Here::current());

}  // namespace e2e
