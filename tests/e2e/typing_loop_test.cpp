// The typing loop on a real terminal with a pseudo-terminal as the printer: what each cycle shows,
// cells and colours included, what reaches the printer for each kind of line, and how a printer
// that fails in the middle of a session ends it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/printer_report.hpp"
#include "harness/program_paths.hpp"
#include "harness/pty_printer.hpp"
#include "harness/session.hpp"
#include "harness/tcp_printer.hpp"
#include "harness/typewriter.hpp"
#include "harness/typing_lines.hpp"

namespace e2e {
namespace {

constexpr int normal = 7;
constexpr int reverse = 112;

const std::string blank_notice = " previous line was blank ";
const std::string repeat_hint = "   Use a single \"=\" to repeat previous line.";
const std::string end_hint = "   Use a single \"/\" to end program.";

// What row 13 shows in a cycle: the text and its colours.
struct PreviousLine {
  std::string text;  // trimmed
  std::vector<AttributeRun> runs;
};

PreviousLine shown_as_printed(const std::string& text) {
  return {.text = text, .runs = {{1, 80, normal}}};
}
const PreviousLine none = shown_as_printed("");
const PreviousLine notice_of_blank{.text = " previous line was blank",
                                   .runs = {{1, 25, reverse}, {26, 80, normal}}};

// Checks the typing screen while it waits for a line. The title bar of the opening screen stays
// on rows 1 to 4 and is not looked at here.
void expect_typing_screen(const Session& session, const PreviousLine& previous,
                          bool repeat_offered) {
  const Terminal& screen = session.screen();
  SCOPED_TRACE(screen.dump());
  for (int row = 5; row <= 12; ++row) EXPECT_EQ(screen.row_text_trimmed(row), "") << row;
  EXPECT_EQ(screen.row_text_trimmed(13), previous.text);
  EXPECT_EQ(screen.attribute_runs(13), previous.runs);
  EXPECT_EQ(screen.row_text_trimmed(14), "");
  EXPECT_EQ(screen.cursor(), input_position);
  EXPECT_TRUE(screen.cursor_visible());
  EXPECT_EQ(screen.row_text_trimmed(16), typing_prompt);
  EXPECT_EQ(screen.attribute_runs(16), (std::vector<AttributeRun>{{1, 80, normal}}));
  EXPECT_EQ(screen.row_text_trimmed(18), "   Use only the  Return  key for a blank line.");
  EXPECT_EQ(screen.attribute_runs(18),
            (std::vector<AttributeRun>{{1, 16, normal}, {17, 24, reverse}, {25, 80, normal}}));
  EXPECT_EQ(screen.row_text_trimmed(20), repeat_offered ? repeat_hint : end_hint);
  EXPECT_EQ(screen.row_text_trimmed(22), repeat_offered ? end_hint : "");
  for (int row : {15, 17, 19, 21, 23, 24, 25}) {
    EXPECT_EQ(screen.row_text_trimmed(row), "") << row;
  }
  for (int row = 14; row <= 25; ++row) {
    if (row == 18) continue;
    EXPECT_EQ(screen.attribute_runs(row), (std::vector<AttributeRun>{{1, 80, normal}})) << row;
  }
}

struct Cycle {
  std::string typed;
  std::string printed;    // this line's bytes at the printer
  PreviousLine previous;  // row 13 in the next cycle
};

TEST(TypingLoop, EachLineIsPrintedAndShownAsThePreviousLineOfTheNextCycle) {
  // From the first cycle on: "=" with no line before it, repeats, a blank line, and lines that
  // look like commands but are text.
  const std::vector<Cycle> cycles = {
      {"=", "\r\n", notice_of_blank},
      {"hello", "hello\r\n", shown_as_printed("hello")},
      {"=", "hello\r\n", shown_as_printed("hello")},
      {"=", "hello\r\n", shown_as_printed("hello")},
      {"", "\r\n", notice_of_blank},
      {" /", " /\r\n", shown_as_printed(" /")},
      {"/ ", "/ \r\n", shown_as_printed("/")},
      {"//", "//\r\n", shown_as_printed("//")},
      {"/a", "/a\r\n", shown_as_printed("/a")},
      {"==", "==\r\n", shown_as_printed("==")},
      {" =", " =\r\n", shown_as_printed(" =")},
  };
  PtyPrinter printer;
  Session session(clacker().set("LPT1", printer.path()));
  ASSERT_TRUE(pass_opening_screen(session));
  expect_typing_screen(session, none, false);

  std::string printed;
  for (const Cycle& cycle : cycles) {
    SCOPED_TRACE("typed \"" + cycle.typed + "\"");
    printed += cycle.printed;
    ASSERT_TRUE(
        type_line(session, printer.received(), cycle.typed, printed.size(), cycle.previous.text));
    EXPECT_EQ(printer.bytes(), printed);
    expect_typing_screen(session, cycle.previous, true);
  }

  // "/" in a later cycle ends the program too, and prints nothing.
  EXPECT_EQ(end_typing(session), ExitStatus::exited(0));
  EXPECT_EQ(printer.bytes(), printed);
  EXPECT_TRUE(session.screen().blank()) << session.screen().dump();
  EXPECT_EQ(session.screen().cursor(), (Position{.row = 20, .column = 1}));
}

TEST(TypingLoop, ControlCharactersReachThePrinterAsBytesAndRow13AsGlyphs) {
  // Ctrl+A, D, O, P, Q, S and V to Z: the terminal must not take any of them for itself
  // (flow control, literal next, suspend).
  const std::string controls = "\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a";
  PtyPrinter printer;
  Session session(clacker().set("LPT1", printer.path()));
  ASSERT_TRUE(pass_opening_screen(session));
  ASSERT_TRUE(type_line(session, printer.received(), controls, controls.size() + 2, "☺♦☼►◄‼▬↨↑↓→"));
  EXPECT_EQ(printer.bytes(), controls + "\r\n");
  expect_typing_screen(session, shown_as_printed("☺♦☼►◄‼▬↨↑↓→"), true);
  EXPECT_EQ(end_typing(session), ExitStatus::exited(0));
}

TEST(TypingLoop, PreviousLineOf100CharactersShowsItsFirst80AndWhatTheBlankingMisses) {
  std::string line;
  for (int i = 0; i < 100; ++i) line += static_cast<char>('a' + i % 26);
  PtyPrinter printer;
  Session session(clacker().set("LPT1", printer.path()));
  ASSERT_TRUE(pass_opening_screen(session));
  const std::string printed = line.substr(0, 80) + "\r\n" + line.substr(80) + "\r\n";
  ASSERT_TRUE(type_line(session, printer.received(), line, printed.size(), line.substr(0, 78)));
  EXPECT_EQ(printer.bytes(), printed);
  const Terminal& screen = session.screen();
  EXPECT_EQ(screen.row_text(13), line.substr(0, 80));
  // The rest ran on into row 14, where the redraw blanks only columns 1 to 78; columns 79 and 80
  // still hold what the echo of the input line left there.
  EXPECT_EQ(screen.row_text(14), std::string(78, ' ') + line.substr(78, 2)) << screen.dump();
  EXPECT_EQ(screen.row_text_trimmed(15), "") << screen.dump();
  EXPECT_EQ(screen.cursor(), input_position);
  EXPECT_EQ(end_typing(session), ExitStatus::exited(0));
}

TEST(TypingLoop, KeysTypedBeforeTheNextCycleIsDrawnAreThrownAway) {
  PtyPrinter printer;
  Session session(clacker().set("LPT1", printer.path()));
  ASSERT_TRUE(pass_opening_screen(session));
  // One write: the second line waits in the terminal while the first prints and the next cycle
  // is drawn, and that cycle throws it away before it reads.
  ASSERT_TRUE(type_line(session, printer.received(), "abc\rdef", 5, "abc"));
  ASSERT_TRUE(session.wait_until_reading());
  EXPECT_EQ(session.screen().row_text_trimmed(14), "");
  ASSERT_TRUE(type_line(session, printer.received(), "ghi", 10, "ghi"));
  EXPECT_EQ(end_typing(session), ExitStatus::exited(0));
  EXPECT_EQ(printable(printer.bytes()), printable("abc\r\nghi\r\n"));
}

TEST(TypingLoop, PrinterThatDropsTheConnectionAfterTheFirstLineEndsTheSessionWithAReport) {
  const std::string first_line = "hello\r\n";
  TcpPrinter printer(first_line.size());
  Session session(clacker().set("LPT1", printer.address()));
  ASSERT_TRUE(pass_opening_screen(session));
  ASSERT_TRUE(type_line(session, printer.received(), "hello", first_line.size(), "hello"));
  session.send("world\r");
  EXPECT_TRUE(expect_report_then_end(session, "Device I/O error"));
  // The report follows the line that failed; the line before it is still shown above.
  EXPECT_EQ(session.screen().row_text_trimmed(13), "hello");
  EXPECT_EQ(session.screen().row_text_trimmed(14), "world");
  EXPECT_EQ(printer.bytes(), first_line);
  EXPECT_EQ(printer.connections(), 1);
}

}  // namespace
}  // namespace e2e
