// What stands on the terminal once the program has ended: a refusal to start leaves the
// terminal untouched and says why on standard error alone, with a failing status; after a
// report the lines said on standard error and the shell's prompt stand on rows of their own,
// never mixed with what the screen left there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness/files.hpp"
#include "harness/program_paths.hpp"
#include "harness/session.hpp"
#include "harness/typewriter.hpp"
#include "harness/typing_scratch_directory.hpp"

namespace e2e {
namespace {

constexpr std::string_view key_prompt = "Hit any key to return to system";

struct RefusalCase {
  const char* variable;
  const char* value;
  const char* said;  // the start of the line on standard error
};

std::ostream& operator<<(std::ostream& out, const RefusalCase& c) {
  return out << c.variable << "=" << c.value;
}

class Refusal : public testing::TestWithParam<RefusalCase> {};

// As a wrapper script or a service manager meets it: standard error in a file, standard output
// in a pipe, the status looked at.
TEST_P(Refusal, SaysWhyOnStandardErrorOnlyFailsAndLeavesTheTerminalUntouched) {
  const RefusalCase& c = GetParam();
  ScratchDirectory scratch;
  const std::filesystem::path said = scratch.path() / "stderr.txt";
  Session session(
      SessionOptions({"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", clacker_program, said.string()})
          .set(c.variable, c.value)
          .output(Stream::pipe()));
  EXPECT_EQ(session.wait_exit(), ExitStatus::exited(1));
  EXPECT_EQ(session.piped_output(), "") << "nothing on standard output";
  EXPECT_EQ(session.output(), "") << "not a byte to the terminal: " << printable(session.output());
  EXPECT_EQ(session.modes_now(), session.modes_before());
  const std::string text = read_file(said);
  EXPECT_EQ(text.rfind(c.said, 0), 0u) << text;
  EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line: " << text;
  EXPECT_EQ(text.find('\033'), std::string::npos) << "plain text in a file";
}

INSTANTIATE_TEST_SUITE_P(
    Settings, Refusal,
    testing::Values(
        RefusalCase{"CLACKER_AUDIO", "bogus",
                    "clacker: CLACKER_AUDIO=bogus is not understood: use auto, none or wav:PATH"},
        RefusalCase{"LPT1", "lp0", "clacker: LPT1=lp0 names no printer"},
        RefusalCase{"TERM", "no-such-terminal",
                    "clacker: Cannot use this terminal: the terminal type \"no-such-terminal\""}));

// The cursor, where the shell's prompt goes, stands at column 1 of an empty row with nothing
// below it.
void expect_fresh_rows_from_the_cursor(const Session& session) {
  const Terminal& screen = session.screen();
  EXPECT_EQ(screen.cursor().column, 1) << session.describe();
  for (int row = screen.cursor().row; row <= screen.rows(); ++row) {
    EXPECT_EQ(screen.row_text_trimmed(row), "") << "row " << row << "\n" << session.describe();
  }
}

// Answers the key prompt once the program waits for the key.
bool answer_the_key_prompt(Session& session) {
  return session.wait_for_text(key_prompt) && session.wait_until_reading() &&
         (session.send("x"), true);
}

// The typing screen's hints stand below the input row: after "*Break*" and the prompt, the
// shell would write over them.
TEST(AfterTheEnd, ABreakLeavesTheShellAFreshEmptyRow) {
  Session session(clacker());
  ASSERT_TRUE(pass_opening_screen(session));
  session.send("abc\x03");
  ASSERT_TRUE(answer_the_key_prompt(session));
  EXPECT_EQ(session.wait_exit(), ExitStatus::exited(0));
  const Terminal& screen = session.screen();
  EXPECT_EQ(screen.row_text_trimmed(input_position.row), "abc*Break*");
  EXPECT_EQ(screen.row_text_trimmed(input_position.row + 1), key_prompt);
  EXPECT_EQ(screen.cursor().row, input_position.row + 2);
  expect_fresh_rows_from_the_cursor(session);
  EXPECT_EQ(session.modes_now(), session.modes_before());
}

// A printer's trouble, said on standard error after the report, wraps over the rows that held
// the hints: it reads whole, with nothing of them after its end ("...(LPT1=...)rogram."), and the
// shell's prompt follows on an empty row.
TEST(AfterTheEnd, TheLineAfterAFatalReportStandsOnCleanRows) {
  const std::string device = "/dev/no-printer";
  Session session(clacker().set("LPT1", device));
  ASSERT_TRUE(pass_opening_screen(session));
  session.send("hello\r");
  ASSERT_TRUE(answer_the_key_prompt(session));
  EXPECT_EQ(session.wait_exit(), ExitStatus::exited(0));
  const Terminal& screen = session.screen();
  const std::optional<Position> prompt = screen.find(key_prompt);
  ASSERT_TRUE(prompt.has_value()) << session.describe();
  const std::optional<Position> said = screen.find("clacker: printer " + device + ": ");
  ASSERT_TRUE(said.has_value()) << session.describe();
  EXPECT_EQ(*said, (Position{.row = prompt->row + 1, .column = 1}));
  const int last_row = screen.cursor().row - 1;
  ASSERT_GT(last_row, said->row) << "the line wraps\n" << session.describe();
  EXPECT_TRUE(screen.row_text_trimmed(last_row).ends_with("(LPT1=" + device + ")"))
      << session.describe();
  expect_fresh_rows_from_the_cursor(session);
}

}  // namespace
}  // namespace e2e
