// The whole program from start to end on a real terminal: it takes the terminal over without an
// alternate screen, ends with the screen blank and the cursor shown at row 20, column 1, and
// gives the terminal back with its modes as they were, whichever way it ends.
#include <signal.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <string>

#include "harness/files.hpp"
#include "harness/program_paths.hpp"
#include "harness/pty_printer.hpp"
#include "harness/session.hpp"
#include "harness/typewriter.hpp"
#include "harness/typing_scratch_directory.hpp"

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

struct WindowCase {
  int rows;
  int columns;
  const char* term;
  bool in_tmux;
  const char* message;
  const char* size_request;  // "": none asked for
};

std::ostream& operator<<(std::ostream& out, const WindowCase& window) {
  return out << window.columns << "x" << window.rows << " " << window.term
             << (window.in_tmux ? " in tmux" : "");
}

class TooSmallWindow : public testing::TestWithParam<WindowCase> {};

// The window is asked to grow once where the terminal follows such a request (this one does
// not), and never to shrink; then the program says what to change and ends.
TEST_P(TooSmallWindow, EndsAtOnceSayingWhatToChange) {
  const WindowCase& window = GetParam();
  SessionOptions options = clacker().size(window.rows, window.columns).terminal_type(window.term);
  if (window.in_tmux) options.set("TMUX", "/nonexistent/tmux-socket,4242,0");
  Session session(options);
  EXPECT_EQ(session.wait_exit(), ExitStatus::exited(1));
  // Whole rows joined, so that a message wrapped on a narrow terminal reads as one line.
  std::string text;
  for (const std::string& line : session.screen().scrolled_off()) text += line;
  text += session.screen().wrapped_text(1, session.screen().rows());
  EXPECT_NE(text.find(std::string("Cannot use this terminal: ") + window.message),
            std::string::npos)
      << session.describe();
  const std::size_t request = session.output().find("\033[8;");
  if (*window.size_request == '\0') {
    EXPECT_EQ(request, std::string::npos) << printable(session.output());
  } else {
    EXPECT_EQ(request, session.output().find(window.size_request)) << printable(session.output());
    EXPECT_EQ(session.output().find("\033[8;", request + 1), std::string::npos) << "asked once";
  }
  EXPECT_FALSE(session.screen().contains("Clacker!")) << "the typewriter did not start";
  EXPECT_TRUE(session.screen().cursor_visible());
  EXPECT_EQ(session.modes_now(), session.modes_before());
  expect_no_alternate_screen(session);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, TooSmallWindow,
    testing::Values(
        WindowCase{24, 80, "xterm-256color", false,
                   "the window is 80x24 (columns x rows) and Clacker needs 80x25: make the "
                   "window one row taller",
                   "\033[8;25;80t"},
        WindowCase{25, 79, "xterm-256color", false,
                   "the window is 79x25 (columns x rows) and Clacker needs 80x25: make the "
                   "window one column wider",
                   "\033[8;25;80t"},
        WindowCase{25, 40, "xterm-256color", false,
                   "the window is 40x25 (columns x rows) and Clacker needs 80x25: make the "
                   "window 40 columns wider",
                   "\033[8;25;80t"},
        WindowCase{24, 100, "xterm-256color", false,
                   "the window is 100x24 (columns x rows) and Clacker needs 80x25: make the "
                   "window one row taller",
                   "\033[8;25;100t"},
        // No tmux answers at this TMUX's socket: its status line is not known to take a row.
        WindowCase{24, 80, "tmux-256color", true,
                   "the window is 80x24 (columns x rows) and Clacker needs 80x25: make the "
                   "window one row taller (in tmux: a taller pane)",
                   ""},
        WindowCase{24, 80, "xterm-256color", true,
                   "the window is 80x24 (columns x rows) and Clacker needs 80x25: make the "
                   "window one row taller (in tmux: a taller pane)",
                   ""},
        WindowCase{12, 30, "linux", false,
                   "the window is 30x12 (columns x rows) and Clacker needs 80x25: make the "
                   "window 50 columns wider and 13 rows taller",
                   ""}));

struct TmuxStatusCase {
  const char* status;  // tmux's status option
  int pane_rows;       // the pane in an 80x25 terminal
  const char* advice;  // after "make the window one row taller "
};

class TooSmallTmuxPane : public testing::TestWithParam<TmuxStatusCase> {};

// The common case behind the tmux hint: tmux, attached to an 80x25 terminal, gives its status
// line one of the rows. With the status line off, only a taller pane helps.
TEST_P(TooSmallTmuxPane, SaysHowToGiveTheRowBackOnlyWhereTheStatusLineTookIt) {
  const TmuxStatusCase& pane = GetParam();
  ScratchDirectory scratch;
  // The pane, and what the program wrote in it, stay after the program has ended.
  std::ofstream(scratch.path() / "tmux.conf")
      << "set -g remain-on-exit on\nset -g status " << pane.status << "\n";
  // A server of the test's own, whose socket goes with the scratch directory.
  const std::string server = (scratch.path() / "tmux.socket").string();
  const std::string program =
      "env -i TERM=tmux-256color TMUX=\"$TMUX\" TMUX_PANE=\"$TMUX_PANE\" "
      "LANG=C.UTF-8 CLACKER_AUDIO=none " +
      std::string(clacker_program);
  // The pane's height follows the status line: an 80x24 pane needs a terminal 24 rows tall
  // without it.
  Session tmux(SessionOptions({"/usr/bin/tmux", "-S", server, "-f",
                               (scratch.path() / "tmux.conf").string(), "new-session", program})
                   .size(pane.pane_rows + (std::string_view(pane.status) == "on" ? 1 : 0), 80));
  const std::string expected =
      "clacker: Cannot use this terminal: the window is 80x24 (columns x rows) and Clacker needs "
      "80x25: make the window one row taller " +
      std::string(pane.advice);
  // Read from the pane's history, its wrapped rows joined: tmux scrolls the pane by a row for
  // its notice once the program has ended, which may push the message's first row off the screen.
  const std::string capture = "tmux -S " + server + " capture-pane -p -J -S - 2>/dev/null";
  EXPECT_TRUE(tmux.wait_until(
      [&](const Terminal&) { return command_output(capture).find(expected) != std::string::npos; },
      "the message in the pane"));
  EXPECT_EQ(std::system(("tmux -S " + server + " kill-server >/dev/null 2>&1").c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Status, TooSmallTmuxPane,
    testing::Values(TmuxStatusCase{"on", 24, "(in tmux: `tmux set status off`, or a taller pane)"},
                    TmuxStatusCase{"off", 24, "(in tmux: a taller pane)"}));

TEST(TooSmallWindow, ThatGrowsWhenAskedRunsTheTypewriter) {
  Session session(clacker().size(24, 80).follows_size_requests());
  ASSERT_TRUE(pass_opening_screen(session));
  EXPECT_EQ(session.screen().rows(), 25);
  EXPECT_EQ(session.screen().find(typing_prompt), (Position{.row = 16, .column = 1}));
  EXPECT_EQ(end_typing(session), ExitStatus::exited(0));
  EXPECT_EQ(session.screen().cursor(), (Position{.row = 20, .column = 1}));
}

enum class Stage { opening_screen, typing };

struct SignalCase {
  int signal_number;
  Stage stage;
};

std::string signal_name(int signal_number) {
  if (signal_number >= SIGRTMIN) return "RTMIN+" + std::to_string(signal_number - SIGRTMIN);
  return sigabbrev_np(signal_number);
}

std::ostream& operator<<(std::ostream& out, const SignalCase& signal_case) {
  return out << signal_name(signal_case.signal_number)
             << (signal_case.stage == Stage::typing ? " while typing" : " on the opening screen");
}

class FatalSignal : public testing::TestWithParam<SignalCase> {};

// Every signal that ends the process gives the terminal back as it was found: its modes, the
// cursor shown in its own shape, the keypad in its normal mode, and the cursor at column 1 of a
// fresh row below the screen, where the shell's prompt goes.
TEST_P(FatalSignal, GivesTheTerminalBackAndDiesOfTheSignal) {
  const SignalCase& signal_case = GetParam();
  Session session(clacker());
  const int shape_before = session.screen().cursor_shape();
  const bool blinking_before = session.screen().cursor_blinking();
  std::string_view marker = typing_prompt;
  if (signal_case.stage == Stage::typing) {
    ASSERT_TRUE(pass_opening_screen(session));
    session.send("abc");  // the cursor waits after it, in the overwrite shape
    ASSERT_TRUE(session.wait_for_cursor({.row = input_position.row, .column = 4}));
  } else {
    marker = opening_key_hint;
    ASSERT_TRUE(session.wait_for_text(opening_key_hint));
  }
  const Position marker_at = *session.screen().find(marker);
  session.signal(signal_case.signal_number);
  EXPECT_EQ(session.wait_exit(), ExitStatus::signalled(signal_case.signal_number));
  const Terminal& screen = session.screen();
  EXPECT_EQ(session.modes_now(), session.modes_before());
  EXPECT_TRUE(screen.cursor_visible());
  EXPECT_EQ(screen.cursor_shape(), shape_before);
  EXPECT_EQ(screen.cursor_blinking(), blinking_before);
  EXPECT_GT(session.output().rfind("\033[?1l"), session.output().rfind("\033[?1h"))
      << "the cursor keys in their normal mode";
  EXPECT_EQ(screen.cursor(), (Position{.row = screen.rows(), .column = 1})) << screen.dump();
  EXPECT_EQ(screen.row_text_trimmed(screen.rows()), "");
  EXPECT_EQ(screen.find(marker), (Position{.row = marker_at.row - 1, .column = marker_at.column}))
      << "the screen moved up by the fresh row\n"
      << screen.dump();
  expect_no_alternate_screen(session);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, FatalSignal,
    testing::Values(SignalCase{SIGTERM, Stage::typing}, SignalCase{SIGHUP, Stage::typing},
                    SignalCase{SIGINT, Stage::typing}, SignalCase{SIGQUIT, Stage::typing},
                    SignalCase{SIGUSR1, Stage::typing}, SignalCase{SIGUSR2, Stage::typing},
                    SignalCase{SIGALRM, Stage::typing}, SignalCase{SIGVTALRM, Stage::typing},
                    SignalCase{SIGPROF, Stage::typing}, SignalCase{SIGXCPU, Stage::typing},
                    SignalCase{SIGXFSZ, Stage::typing}, SignalCase{SIGSYS, Stage::typing},
                    SignalCase{SIGTRAP, Stage::typing}, SignalCase{SIGSTKFLT, Stage::typing},
                    SignalCase{SIGPWR, Stage::typing}, SignalCase{SIGIO, Stage::typing},
                    SignalCase{SIGABRT, Stage::typing}, SignalCase{SIGSEGV, Stage::typing},
                    SignalCase{SIGRTMIN, Stage::typing}, SignalCase{SIGRTMAX, Stage::typing},
                    SignalCase{SIGTERM, Stage::opening_screen},
                    SignalCase{SIGHUP, Stage::opening_screen},
                    SignalCase{SIGUSR1, Stage::opening_screen}));

// A terminal that takes no more output (nobody reads it) must not keep a signalled program
// alive: the restore gives up on what it cannot write, and the modes still come back.
TEST(FatalSignal, EndsTheProgramEvenWhileTheTerminalTakesNoOutput) {
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal_name(signal_number));
    Session session(clacker());
    ASSERT_TRUE(pass_opening_screen(session));
    session.stop_output();
    session.send("abc");  // its echo cannot be written
    session.signal(signal_number);
    EXPECT_EQ(session.wait_exit(), ExitStatus::signalled(signal_number));
    EXPECT_EQ(session.modes_now(), session.modes_before());
  }
}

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

// While it is stopped the shell has the terminal, shows the cursor and may change its shape: on
// return the cursor must be as the screen needs it again, hidden on the opening screen and in
// the overwrite shape while a line is typed.
TEST(Suspend, OnReturnTheCursorIsAsTheScreenNeedsIt) {
  Session session(clacker().as_job());
  const int shell_shape = session.screen().cursor_shape();
  ASSERT_TRUE(session.wait_for_text(opening_key_hint));
  ASSERT_FALSE(session.screen().cursor_visible());
  ASSERT_TRUE(session.suspend());
  EXPECT_TRUE(session.screen().cursor_visible()) << "the shell's cursor";
  const std::size_t stopped_at = session.output().size();
  session.resume();
  ASSERT_TRUE(session.wait_until(
      [](const Terminal& screen) {
        return !screen.contains("Stopped") && screen.contains(opening_key_hint) &&
               !screen.cursor_visible();
      },
      "the opening screen drawn again, its cursor hidden"));
  const std::string after_stop = session.output().substr(stopped_at);
  const std::size_t keypad_on = after_stop.find("\033[?1h");
  EXPECT_NE(keypad_on, std::string::npos) << "the keypad mode taken again";
  EXPECT_EQ(after_stop.find("\033[?1h", keypad_on + 1), std::string::npos) << "once";

  session.send("\r");
  ASSERT_TRUE(session.wait_until(waiting_for_line, "the typing prompt"));
  const int overwrite_shape = session.screen().cursor_shape();
  ASSERT_NE(overwrite_shape, shell_shape);
  ASSERT_TRUE(session.suspend());
  EXPECT_EQ(session.screen().cursor_shape(), shell_shape) << "the shell's own shape";
  session.resume();
  ASSERT_TRUE(session.wait_until(
      [overwrite_shape](const Terminal& screen) {
        return !screen.contains("Stopped") && waiting_for_line(screen) &&
               screen.cursor_shape() == overwrite_shape;
      },
      "the line awaited again with the overwrite shape"));
  EXPECT_EQ(end_typing(session), ExitStatus::exited(0));
  EXPECT_EQ(session.modes_now(), session.modes_before());
}

// The Linux console's cursor sizes: its own sequences, which the emulator does not show, so the
// bytes are read. The last one sent is what the console shows.
std::string last_console_cursor_size(const std::string& output) {
  for (std::size_t from = output.size(); from > 0;) {
    const std::size_t start = output.rfind("\033[?", from - 1);
    if (start == std::string::npos) break;
    const std::size_t end = output.find_first_not_of("0123456789", start + 3);
    if (end != std::string::npos && output[end] == 'c')
      return output.substr(start, end + 1 - start);
    from = start;
  }
  return "";
}

TEST(LinuxConsole, CursorIsAnUnderlineToOverwriteHalfABlockToInsertAndItsOwnAtTheEnd) {
  Session session(clacker().terminal_type("linux"));
  ASSERT_TRUE(pass_opening_screen(session));
  ASSERT_TRUE(session.wait_until(
      [&](const Terminal& screen) {
        return screen.cursor_visible() && last_console_cursor_size(session.output()) == "\033[?2c";
      },
      "an underline while a line is awaited"));
  session.send("\x12");  // Ctrl+R: insert mode
  ASSERT_TRUE(session.wait_until(
      [&](const Terminal&) { return last_console_cursor_size(session.output()) == "\033[?4c"; },
      "half a block in insert mode"));
  EXPECT_EQ(end_typing(session), ExitStatus::exited(0));
  EXPECT_EQ(last_console_cursor_size(session.output()), "\033[?0c");
  EXPECT_TRUE(session.screen().cursor_visible());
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

struct UnusableTermCase {
  std::optional<std::string> term;  // nullopt: TERM unset
  const char* message;
};

std::ostream& operator<<(std::ostream& out, const UnusableTermCase& unusable) {
  return out << (unusable.term ? "TERM=\"" + *unusable.term + "\"" : "TERM unset");
}

class UnusableTerm : public testing::TestWithParam<UnusableTermCase> {};

TEST_P(UnusableTerm, EndsAtOnceSayingWhatIsWrongWithTerm) {
  SessionOptions options = clacker();
  if (GetParam().term) {
    options.set("TERM", *GetParam().term);
  } else {
    options.unset("TERM");
  }
  Session session(options);
  EXPECT_EQ(session.wait_exit(), ExitStatus::exited(1));
  EXPECT_NE(session.screen().wrapped_text(1, 3).find(GetParam().message), std::string::npos)
      << session.describe();
  EXPECT_EQ(session.screen().cursor().column, 1) << "the message ends its line";
  EXPECT_EQ(session.modes_now(), session.modes_before());
}

INSTANTIATE_TEST_SUITE_P(
    Terms, UnusableTerm,
    testing::Values(UnusableTermCase{"no-such-terminal",
                                     "Cannot use this terminal: the terminal type "
                                     "\"no-such-terminal\" (TERM) is not known to terminfo"},
                    UnusableTermCase{"dumb",
                                     "Cannot use this terminal: the terminal type \"dumb\" "
                                     "(TERM) cannot place the cursor"},
                    UnusableTermCase{"", "Cannot use this terminal: TERM is not set"},
                    UnusableTermCase{std::nullopt, "Cannot use this terminal: TERM is not set"}));

TEST(Suspend, AStopThatIsDiscardedKeepsTheProgramInCharge) {
  // Outside job control the stop never happens: the program must take the terminal again.
  Session session(clacker());
  ASSERT_TRUE(pass_opening_screen(session));
  session.send("ab");
  ASSERT_TRUE(session.wait_for_text("ab"));
  const std::size_t before_stop = session.output().size();
  session.signal(SIGTSTP);
  // Keys typed while the terminal is given back would be the terminal's to echo: type once the
  // program has its keypad mode, the last of its modes, again.
  ASSERT_TRUE(session.wait_until(
      [&](const Terminal& screen) {
        return screen.contains(typing_prompt) &&
               session.output().find("\033[?1h", before_stop) != std::string::npos;
      },
      "the terminal taken again"));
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
