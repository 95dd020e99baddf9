// A failure while the typewriter runs ends it with the one-line fatal report, an empty line and
// the key prompt; the key ends the program with status 0 and the terminal given back.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "harness/program_paths.hpp"
#include "harness/session.hpp"
#include "harness/typewriter.hpp"

namespace e2e {
namespace {

constexpr std::string_view key_prompt = "Hit any key to return to system";

// Checks that the report of `message` ends on the row above the empty line above the key
// prompt, answers the prompt, and checks the end. Returns the report's last row, or 0.
// `screen_columns` is the width of the program's screen, which wraps the report; `after_end` is
// what the program says on standard error once the screen is given back.
int expect_report_then_end(Session& session, const std::string& message, int screen_columns,
                           std::string_view after_end = "") {
  if (!session.wait_for_text(key_prompt)) return 0;
  const Terminal& screen = session.screen();
  const std::optional<Position> prompt = screen.find(key_prompt);
  EXPECT_EQ(prompt->column, 1);
  if (prompt->row < 3) {
    ADD_FAILURE() << "no room for the report above the prompt\n" << session.describe();
    return 0;
  }
  const int report_row = prompt->row - 2;
  EXPECT_EQ(screen.row_text_trimmed(prompt->row - 1), "") << "an empty line before the prompt";
  // The report may wrap on a narrow screen; its end stands at the end of its row.
  const std::string report_and_above = screen.wrapped_text(1, report_row, screen_columns);
  EXPECT_TRUE(std::regex_search(
      report_and_above,
      std::regex(message + " in module X        at address [0-9A-F]{4}:[0-9A-F]{4} *$")))
      << session.describe();

  // Keys typed before the prompt's own wait are thrown away, so type only once it waits.
  if (!session.wait_until_reading()) return 0;
  session.send("x");
  EXPECT_EQ(session.wait_exit(), ExitStatus::exited(0));
  // The report stays, and the answering key is not echoed after the prompt or below it. Like
  // every report the prompt is written over what its row held, without clearing the rest.
  EXPECT_EQ(screen.row_text(prompt->row).rfind(key_prompt, 0), 0u) << session.describe();
  if (prompt->row < screen.rows()) {
    EXPECT_EQ(screen.row_text_trimmed(prompt->row + 1), after_end) << session.describe();
  }
  EXPECT_TRUE(screen.cursor_visible());
  EXPECT_EQ(session.modes_now(), session.modes_before());
  return report_row;
}

TEST(FatalReport, PrinterOutOfPaperWhileALinePrints) {
  // A device whose every write fails as a printer out of paper does.
  Session session(clacker().set("LPT1", "/dev/full"));
  ASSERT_TRUE(pass_opening_screen(session));
  session.send("hello\r");
  const int report_row = expect_report_then_end(session, "Out of paper", 80,
                                                "clacker: printer /dev/full: out of paper, 7 "
                                                "bytes not taken");
  ASSERT_GT(report_row, 2);
  // The accepted line moved the cursor below it; the report's own line end comes first.
  EXPECT_EQ(session.screen().row_text_trimmed(report_row - 1), "");
  EXPECT_EQ(session.screen().row_text_trimmed(report_row - 2), "hello");
  // The prompt is plain characters over the hint row: its " Return " stays black on light grey.
  EXPECT_EQ(session.screen().attribute_runs(report_row + 2, 31),
            (std::vector<AttributeRun>{{.first_column = 1, .last_column = 16, .attribute = 7},
                                       {.first_column = 17, .last_column = 24, .attribute = 112},
                                       {.first_column = 25, .last_column = 31, .attribute = 7}}));
}

}  // namespace
}  // namespace e2e
