// The whole program from start to end on a real terminal: it takes the terminal over without an
// alternate screen, ends with the screen blank and the cursor shown at row 20, column 1, and
// gives the terminal back with its modes as they were, whichever way it ends.
#include <signal.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "harness/program_paths.hpp"
#include "harness/pty_printer.hpp"
#include "harness/session.hpp"
#include "harness/typewriter.hpp"

namespace e2e {
namespace {

// Neither xterm's nor the older alternate-screen switches, on or off, may appear in the output:
// switching back would wipe what the program leaves on the screen.
void expect_no_alternate_screen(const Session& session) {
  EXPECT_FALSE(session.screen().alternate_screen_entered());
  for (const char* mode : {"\033[?1049", "\033[?1047", "\033[?47"}) {
    EXPECT_EQ(session.output().find(mode), std::string::npos)
        << "the program switched the alternate screen with " << printable(mode);
  }
}

void expect_blank_outside_80_by_25(const Terminal& screen) {
  for (int row = 1; row <= screen.rows(); ++row) {
    for (int column = 1; column <= screen.columns(); ++column) {
      if (row <= 25 && column <= 80) continue;
      ASSERT_EQ(screen.cell(row, column).glyph, U' ')
          << "drawn outside the 80x25 screen at " << Position{.row = row, .column = column} << "\n"
          << screen.dump();
    }
  }
}

struct TerminalCase {
  int rows;
  int columns;
  const char* term;
  const char* locale = "C.UTF-8";
};

std::ostream& operator<<(std::ostream& out, const TerminalCase& terminal) {
  return out << terminal.columns << "x" << terminal.rows << " " << terminal.term << " "
             << terminal.locale;
}

SessionOptions clacker_on(const TerminalCase& terminal) {
  return clacker()
      .size(terminal.rows, terminal.columns)
      .terminal_type(terminal.term)
      .set("LANG", terminal.locale)
      .set("LC_ALL", terminal.locale);
}

class OrderlyEnd : public testing::TestWithParam<TerminalCase> {};

TEST_P(OrderlyEnd, LeavesTheScreenBlankWithTheCursorShownAtRow20) {
  const TerminalCase& terminal = GetParam();
  Session session(clacker_on(terminal));
  ASSERT_TRUE(pass_opening_screen(session));
  // The 80x25 screen stands at the top left of a larger terminal.
  EXPECT_EQ(session.screen().find("Clacker! "), (Position{.row = 2, .column = 5}));
  EXPECT_EQ(session.screen().find(typing_prompt), (Position{.row = 16, .column = 1}));
  expect_blank_outside_80_by_25(session.screen());

  EXPECT_EQ(end_typing(session), ExitStatus::exited(0));
  const Terminal& screen = session.screen();
  EXPECT_TRUE(screen.blank()) << screen.dump();
  // Blank in normal colours: a cleared title bar must not stay behind as a grey band.
  for (int row = 1; row <= screen.rows(); ++row) {
    EXPECT_EQ(screen.attribute_runs(row),
              (std::vector<AttributeRun>{
                  {.first_column = 1, .last_column = screen.columns(), .attribute = 7}}))
        << "row " << row;
  }
  EXPECT_EQ(screen.cursor(), (Position{.row = 20, .column = 1}));
  EXPECT_TRUE(screen.cursor_visible());
  EXPECT_EQ(screen.pc_attribute(20, 1), 7) << "the shell's prompt follows in normal colours";
  EXPECT_EQ(session.modes_now(), session.modes_before());
  expect_no_alternate_screen(session);
}

INSTANTIATE_TEST_SUITE_P(Terminals, OrderlyEnd,
                         testing::Values(TerminalCase{25, 80, "xterm-256color"},
                                         TerminalCase{40, 132, "xterm-256color"},
                                         TerminalCase{25, 80, "tmux-256color"},
                                         TerminalCase{25, 80, "linux"},
                                         TerminalCase{25, 80, "xterm-256color", "C"}));

class TooSmallTerminal : public testing::TestWithParam<TerminalCase> {};

TEST_P(TooSmallTerminal, EndsAtOnceSayingWhichSizeIsNeeded) {
  const TerminalCase& terminal = GetParam();
  Session session(clacker_on(terminal));
  EXPECT_EQ(session.wait_exit(), ExitStatus::exited(0));
  // Whole rows joined, so that a message wrapped on a narrow terminal reads as one line.
  std::string text;
  for (const std::string& line : session.screen().scrolled_off()) text += line + " ";
  text += session.screen().wrapped_text(1, session.screen().rows());
  EXPECT_TRUE(std::regex_search(text, std::regex("\\b40\\b")) &&
              std::regex_search(text, std::regex("\\b25\\b")))
      << "the message names the size needed, 40 columns by 25 rows\n"
      << session.describe();
  EXPECT_FALSE(session.screen().contains("Clacker!")) << "the typewriter did not start";
  EXPECT_TRUE(session.screen().cursor_visible());
  EXPECT_EQ(session.modes_now(), session.modes_before());
  expect_no_alternate_screen(session);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TooSmallTerminal,
                         testing::Values(TerminalCase{24, 80, "xterm-256color"},
                                         TerminalCase{25, 39, "xterm-256color"},
                                         TerminalCase{12, 30, "xterm-256color"}));

enum class Stage { opening_screen, typing };

struct SignalCase {
  int signal_number;
  Stage stage;
};

std::ostream& operator<<(std::ostream& out, const SignalCase& signal_case) {
  return out << strsignal(signal_case.signal_number)
             << (signal_case.stage == Stage::typing ? " while typing" : " on the opening screen");
}

class FatalSignal : public testing::TestWithParam<SignalCase> {};

TEST_P(FatalSignal, GivesTheTerminalBackAndDiesOfTheSignal) {
  const SignalCase& signal_case = GetParam();
  Session session(clacker());
  if (signal_case.stage == Stage::typing) {
    ASSERT_TRUE(pass_opening_screen(session));
  } else {
    ASSERT_TRUE(session.wait_for_text(opening_key_hint));
  }
  session.signal(signal_case.signal_number);
  EXPECT_EQ(session.wait_exit(), ExitStatus::signalled(signal_case.signal_number));
  EXPECT_EQ(session.modes_now(), session.modes_before());
  EXPECT_TRUE(session.screen().cursor_visible());
  expect_no_alternate_screen(session);
}

INSTANTIATE_TEST_SUITE_P(Signals, FatalSignal,
                         testing::Values(SignalCase{SIGTERM, Stage::typing},
                                         SignalCase{SIGHUP, Stage::typing},
                                         SignalCase{SIGINT, Stage::typing},
                                         SignalCase{SIGTERM, Stage::opening_screen},
                                         SignalCase{SIGHUP, Stage::opening_screen}));

TEST(RedirectedInput, EndsWhereTheInputEndsWithoutPrinting) {
  const std::string input_path = testing::TempDir() + "clacker_keys.txt";
  std::ofstream(input_path) << "k";
  PtyPrinter printer;
  Session session(clacker().input(Stream::file(input_path)).set("LPT1", printer.path()));
  // The one byte answers the opening screen; the typing loop then finds the input at its end.
  EXPECT_EQ(session.wait_exit(), ExitStatus::exited(0));
  EXPECT_TRUE(session.screen().contains(typing_prompt)) << session.describe();
  EXPECT_TRUE(session.screen().cursor_visible());
  EXPECT_EQ(session.modes_now(), session.modes_before());
  EXPECT_EQ(printer.bytes(), "");
}

TEST(HangUp, ClosingTheTerminalEndsTheProgram) {
  Session session(clacker());
  ASSERT_TRUE(pass_opening_screen(session));
  session.hang_up();
  // A program that took the lost terminal's end of input for keys would never end.
  EXPECT_EQ(session.wait_exit(), ExitStatus::signalled(SIGHUP));
}

TEST(Suspend, StoppedAsAJobGivesTheTerminalBackAndContinuesWhereItWas) {
  Session session(clacker().as_job());
  ASSERT_TRUE(pass_opening_screen(session));
  session.send("ab");
  ASSERT_TRUE(session.wait_for_text("ab"));
  ASSERT_TRUE(session.suspend());
  EXPECT_EQ(session.modes_now(), session.modes_before()) << "the shell gets its modes back";
  EXPECT_TRUE(session.screen().cursor_visible());
  EXPECT_TRUE(session.screen().contains("Stopped"));
  session.resume();
  // Continued, it draws its whole screen again over the shell's notice, and the line goes on.
  ASSERT_TRUE(redrawn_after_resume(session, "ab"));
  session.send("c\r");
  ASSERT_TRUE(session.wait_until(
      [](const Terminal& screen) { return waiting_for_line(screen) && screen.contains("abc"); },
      "the line shown as the previous line"));
  EXPECT_EQ(end_typing(session), ExitStatus::exited(0));
  EXPECT_EQ(session.modes_now(), session.modes_before());
}

TEST(Resize, ShrinkingAndGrowingTheTerminalWhileTypingKeepsTheProgramWorking) {
  Session session(clacker());
  ASSERT_TRUE(pass_opening_screen(session));
  const std::size_t before_shrinking = session.output().size();
  session.resize(20, 60);
  ASSERT_TRUE(session.wait_until(
      [&](const Terminal&) { return session.output().size() > before_shrinking; },
      "the program to draw at the smaller size"));
  session.resize(25, 80);
  // What lay beyond column 60 was cut off by the terminal; it shows again only if redrawn.
  ASSERT_TRUE(session.wait_until(
      [](const Terminal& screen) { return waiting_for_line(screen) && screen.contains("Ver 1.1"); },
      "the whole screen drawn again"));
  EXPECT_EQ(session.screen().find("Ver 1.1 (i)"), (Position{.row = 2, .column = 64}));
  EXPECT_EQ(session.screen().pc_attribute(1, 78), 112);
  EXPECT_EQ(end_typing(session), ExitStatus::exited(0));
  EXPECT_TRUE(session.screen().blank()) << session.describe();
  EXPECT_EQ(session.screen().cursor(), (Position{.row = 20, .column = 1}));
  EXPECT_EQ(session.modes_now(), session.modes_before());
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

TEST(UnknownTerminal, EndsAtOnceNamingTheProblem) {
  Session session(clacker().terminal_type("no-such-terminal"));
  EXPECT_EQ(session.wait_exit(), ExitStatus::exited(0));
  EXPECT_TRUE(session.screen().contains("Cannot use this terminal")) << session.describe();
  EXPECT_EQ(session.screen().cursor().column, 1) << "the message ends its line";
  EXPECT_EQ(session.modes_now(), session.modes_before());
}

TEST(Suspend, AStopThatIsDiscardedKeepsTheProgramInCharge) {
  // Outside job control the stop never happens: the program must take the terminal again.
  Session session(clacker());
  ASSERT_TRUE(pass_opening_screen(session));
  session.send("ab");
  ASSERT_TRUE(session.wait_for_text("ab"));
  session.signal(SIGTSTP);
  ASSERT_TRUE(session.wait_until(
      [](const Terminal& screen) { return screen.contains(typing_prompt); }, "the prompt"));
  session.send("c\r");
  ASSERT_TRUE(session.wait_until(
      [](const Terminal& screen) { return waiting_for_line(screen) && screen.contains("abc"); },
      "the line typed on after the stop, with no echo of the terminal's own"));
  EXPECT_FALSE(session.screen().contains("abcabc"));
  EXPECT_EQ(end_typing(session), ExitStatus::exited(0));
  EXPECT_EQ(session.modes_now(), session.modes_before());
}

}  // namespace
}  // namespace e2e
