// A failure while the typewriter runs ends it with the one-line fatal report, an empty line and
// the key prompt; the key ends the program with status 0 and the terminal given back.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

#include "harness/program_paths.hpp"
#include "harness/session.hpp"
#include "harness/typewriter.hpp"

namespace e2e {
namespace {

constexpr std::string_view key_prompt = "Hit any key to return to system";

TEST(FatalReport, NamesTheErrorAndItsPlaceThenWaitsForAKey) {
  // A device whose every write fails as a printer out of paper does.
  Session session(clacker().set("LPT1", "/dev/full"));
  ASSERT_TRUE(pass_opening_screen(session));
  session.send("hello\r");
  ASSERT_TRUE(session.wait_for_text(key_prompt));
  const Terminal& screen = session.screen();
  const std::optional<Position> prompt = screen.find(key_prompt);
  ASSERT_TRUE(prompt.has_value());
  EXPECT_EQ(prompt->column, 1);
  ASSERT_GE(prompt->row, 5);
  EXPECT_EQ(screen.row_text_trimmed(prompt->row - 1), "") << "an empty line before the prompt";
  const std::string report = screen.row_text_trimmed(prompt->row - 2);
  EXPECT_TRUE(std::regex_match(
      report, std::regex("Out of paper in module X        at address [0-9A-F]{4}:[0-9A-F]{4}")))
      << "report line: \"" << report << "\"\n"
      << screen.dump();
  // The accepted line moved the cursor below it; the report's own line end comes first.
  EXPECT_EQ(screen.row_text_trimmed(prompt->row - 3), "");
  EXPECT_EQ(screen.row_text_trimmed(prompt->row - 4), "hello");

  // Keys typed before the prompt's own wait are thrown away, so type only once it waits.
  ASSERT_TRUE(session.wait_until_reading());
  session.send("x");
  EXPECT_EQ(session.wait_exit(), ExitStatus::exited(0));
  // The report stays, and the answering key is not echoed after the prompt or below it.
  // Like every report it is written over what the row held, without clearing the rest of it.
  EXPECT_EQ(session.screen().row_text(prompt->row).rfind(key_prompt, 0), 0u) << session.describe();
  if (prompt->row < session.screen().rows()) {
    EXPECT_EQ(session.screen().row_text_trimmed(prompt->row + 1), "") << session.describe();
  }
  EXPECT_TRUE(session.screen().cursor_visible());
  EXPECT_EQ(session.modes_now(), session.modes_before());
}

}  // namespace
}  // namespace e2e
