// The harness itself, proven against small shell commands whose output is known, so that a
// failing end-to-end test points at the program and not at the harness.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "harness/pty_printer.hpp"
#include "harness/session.hpp"
#include "harness/tcp_printer.hpp"

namespace e2e {
namespace {

// Builds the options for one shell script, which most of the tests below hand to a Session. A test
// then waits, either for the exit status or for a sign on the screen, and only after that compares
// what the screen, the modes or a printer collected. Scripts that need input block in read, which
// gives wait_until_reading a definite moment to return, so keys, signals and resizes are sent to a
// shell that is ready for them. The printer tests add a collector that outlives the writing
// program, so its bytes are compared once the writer has ended or the expected size has arrived.
SessionOptions shell(std::string script) {
  return SessionOptions({"/bin/sh", "-c", std::move(script)});
}

// The attribute packs the two colours as background * 16 + foreground, with 128 added for
// blinking. Blue on brown is 6 * 16 + 1 = 97; the blinking case is 128 + 4 * 16 + 11 = 203.
struct ColourCase {
  const char* sgr;  // parameters of the escape that sets the colours
  int foreground;   // PC colour numbers expected back
  int background;
  int attribute;
};

class HarnessColours : public testing::TestWithParam<ColourCase> {};

TEST_P(HarnessColours, MapTerminalColoursBackToPcColours) {
  const ColourCase& colours = GetParam();
  // The single quotes keep the semicolons in the parameters from ending the shell command. X takes
  // the case's colours at column 1, and Y follows the reset, so column 2 shows whether the colours
  // were left behind.
  Session session(shell(std::string("printf '\\033[") + colours.sgr + "mX\\033[0mY'"));
  ASSERT_EQ(session.wait_exit(), ExitStatus::exited(0));
  const Terminal& screen = session.screen();
  EXPECT_EQ(screen.cell(1, 1).glyph, U'X');
  EXPECT_EQ(screen.pc_foreground(1, 1), colours.foreground);
  EXPECT_EQ(screen.pc_background(1, 1), colours.background);
  EXPECT_EQ(screen.pc_attribute(1, 1), colours.attribute);
  EXPECT_EQ(screen.pc_attribute(1, 2), 7) << "after sgr0 the colours are the defaults again";
}

// ANSI and PC numbers swap the bits for red and blue: ANSI 1 becomes 4, 4 becomes 1 and 3 becomes
// 6, while the bright codes add 8. So 96, bright ANSI 6, becomes 3 + 8 = 11.
INSTANTIATE_TEST_SUITE_P(Sgr, HarnessColours,
                         testing::Values(ColourCase{"0", 7, 0, 7},          // terminal default
                                         ColourCase{"37;40", 7, 0, 7},      // explicit grey/black
                                         ColourCase{"7", 0, 7, 112},        // reverse of default
                                         ColourCase{"30;47", 0, 7, 112},    // explicit reverse
                                         ColourCase{"31", 4, 0, 4},         // ANSI red = PC 4
                                         ColourCase{"34;43", 1, 6, 97},     // blue on brown
                                         ColourCase{"94", 9, 0, 9},         // bright blue
                                         ColourCase{"5;96;41", 11, 4, 203}  // blinking
                                         ));

TEST(Harness, GroupsCellsIntoAttributeRuns) {
  Session session(shell("printf 'ab\\033[7mcd\\033[0me'"));
  ASSERT_EQ(session.wait_exit(), ExitStatus::exited(0));
  // Columns count from 1 and both ends of a run are included. Stopping at column 5 matters: the
  // blanks after "e" also have attribute 7 and would otherwise lengthen the last run.
  EXPECT_EQ(session.screen().attribute_runs(1, 5),
            (std::vector<AttributeRun>{{.first_column = 1, .last_column = 2, .attribute = 7},
                                       {.first_column = 3, .last_column = 4, .attribute = 112},
                                       {.first_column = 5, .last_column = 5, .attribute = 7}}));
}

TEST(Harness, ReadsTextCursorAndCursorVisibility) {
  Session session(shell("printf 'h\\303\\251llo\\033[5;10H\\033[?25l'"));
  ASSERT_EQ(session.wait_exit(), ExitStatus::exited(0));
  const Terminal& screen = session.screen();
  EXPECT_EQ(screen.row_text_trimmed(1), "h\u00e9llo");
  // The size is in bytes, not cells: five glyphs take 6 bytes because the accented letter needs
  // two, and the other 75 cells of the 80-column row are one blank each, 81 in all.
  EXPECT_EQ(screen.row_text(1).size(), std::string("h\u00e9llo").size() + 75);
  // Positions count cells, so the two-byte letter before "llo" moves it by one column only.
  EXPECT_EQ(screen.find("llo"), (Position{.row = 1, .column = 3}));
  EXPECT_EQ(screen.cell(1, 2).glyph, U'\u00e9');
  EXPECT_EQ(screen.cursor(), (Position{.row = 5, .column = 10}));
  EXPECT_FALSE(screen.cursor_visible());
  EXPECT_FALSE(screen.blank());
}

TEST(Harness, SeesTheAlternateScreenAndKeepsScrolledOffRows) {
  // The first printf ends one line and the loop 24 more. On 25 rows the first 24 line ends reach
  // the bottom and the last pushes "first" off the top, before the alternate screen is entered.
  Session session(
      shell("printf 'first\\r\\n'; i=1; while [ $i -lt 25 ]; do echo; i=$((i+1)); done;"
            "printf '\\033[?1049h'"));
  ASSERT_EQ(session.wait_exit(), ExitStatus::exited(0));
  EXPECT_TRUE(session.screen().alternate_screen_entered());
  ASSERT_FALSE(session.screen().scrolled_off().empty());
  EXPECT_EQ(session.screen().scrolled_off().front(), "first");
  EXPECT_NE(session.output().find("\033[?1049h"), std::string::npos);
}

TEST(Harness, ReportsExitStatusAndSignal) {
  Session exits(shell("exit 3"));
  EXPECT_EQ(exits.wait_exit(), ExitStatus::exited(3));
  // The shell signals itself through $$, so it dies of SIGTERM and must be reported as signalled,
  // not as an exit with some number.
  Session killed(shell("kill -TERM $$"));
  EXPECT_EQ(killed.wait_exit(), ExitStatus::signalled(SIGTERM));
}

TEST(Harness, SendsKeysAndWaitsForTheScreen) {
  // The second read keeps the shell alive after its answer, so that SIGHUP still finds a process
  // to end.
  Session session(shell("printf 'name? '; read line; echo \"got $line\"; read line"));
  ASSERT_TRUE(session.wait_until_reading());
  EXPECT_TRUE(session.screen().contains("name?"));
  session.send("typed");
  session.press(VTERM_KEY_ENTER);
  // The terminal's echo alone puts "typed" on the screen; the "got " before it proves that the
  // shell received the line.
  ASSERT_TRUE(session.wait_for_text("got typed"));
  session.signal(SIGHUP);
  EXPECT_EQ(session.wait_exit(), ExitStatus::signalled(SIGHUP));
}

TEST(Harness, HangingUpSendsTheProgramSighup) {
  Session session(shell("printf ready; read line"));
  ASSERT_TRUE(session.wait_until_reading());
  session.hang_up();
  EXPECT_EQ(session.wait_exit(), ExitStatus::signalled(SIGHUP));
  EXPECT_TRUE(session.screen().contains("ready"));
}

// Keys come as the terminal's modes say: the cursor keys change once the program asks for
// application mode, as programs that use terminfo's key strings do.
TEST(Harness, PressedKeysFollowTheTerminalsModes) {
  // Raw mode comes before "ready", so a key sent on seeing it waits for dd in the terminal.
  const char* script =
      "stty raw -echo; printf \"$1ready\"; dd bs=3 count=1 2>/dev/null | od -An -tx1; stty sane";
  // The argument after "sh" is the script's $1, used in the format of printf. Empty, it leaves the
  // cursor keys in normal mode, where Up is Esc [ A, or 1b 5b 41.
  Session normal(SessionOptions({"/bin/sh", "-c", script, "sh", ""}));
  ASSERT_TRUE(normal.wait_for_text("ready"));
  normal.press(VTERM_KEY_UP);
  EXPECT_TRUE(normal.wait_for_text("1b 5b 41"));
  // Here printf turns $1 into the escape that selects application mode ahead of "ready", so the
  // mode is already set when Up is pressed and it comes as Esc O A.
  Session application(SessionOptions({"/bin/sh", "-c", script, "sh", "\\033[?1h"}));
  ASSERT_TRUE(application.wait_for_text("ready"));
  application.press(VTERM_KEY_UP);
  EXPECT_TRUE(application.wait_for_text("1b 4f 41"));
}

TEST(Harness, RunsTheProgramAsAJobThatCanBeStoppedAndContinued) {
  Session session(shell("printf ready; read line; echo \"got $line\"; exit 4").as_job());
  ASSERT_TRUE(session.wait_until_reading());
  ASSERT_TRUE(session.suspend());
  session.resume();
  session.send("typed\r");
  EXPECT_TRUE(session.wait_for_text("got typed"));
  EXPECT_EQ(session.wait_exit(), ExitStatus::exited(4)) << "the job's status comes through";

  Session killed(shell("printf ready; read line").as_job());
  ASSERT_TRUE(killed.wait_until_reading());
  killed.signal(SIGTERM);
  EXPECT_EQ(killed.wait_exit(), ExitStatus::signalled(SIGTERM));
}

TEST(Harness, ResizeReachesTheProgram) {
  // The read holds stty back until the new size is set. stty prints rows before columns, the order
  // resize takes them in.
  Session session(shell("read line; stty size"));
  ASSERT_TRUE(session.wait_until_reading());
  session.resize(30, 100);
  session.send("\r");
  ASSERT_TRUE(session.wait_for_text("30 100"));
  EXPECT_EQ(session.screen().columns(), 100);
}

TEST(Harness, TerminalModesShowWhatSttySees) {
  Session unchanged(shell("stty -g"));
  ASSERT_EQ(unchanged.wait_exit(), ExitStatus::exited(0));
  const std::string stty_line = unchanged.screen().row_text_trimmed(1);
  // A search from the end limited to position 0 is a test for a prefix. The prefix is enough
  // because the output of stty -g can be longer than the one row read here.
  EXPECT_EQ(unchanged.modes_before().stty().rfind(stty_line, 0), 0u)
      << "stty -g said " << stty_line;
  EXPECT_EQ(unchanged.modes_now(), unchanged.modes_before());

  Session changed(shell("stty raw -echo"));
  ASSERT_EQ(changed.wait_exit(), ExitStatus::exited(0));
  EXPECT_FALSE(changed.modes_now() == changed.modes_before());
}

TEST(Harness, RedirectsStandardStreams) {
  const std::string input_path = testing::TempDir() + "harness_input.txt";
  // The unnamed stream is closed at the end of this statement, so the text is in the file before
  // the shell opens it.
  std::ofstream(input_path) << "from a file\n";
  Session session(shell("cat; echo on-the-terminal >&2")
                      .input(Stream::file(input_path))
                      .output(Stream::pipe()));
  ASSERT_EQ(session.wait_exit(), ExitStatus::exited(0));
  EXPECT_EQ(session.piped_output(), "from a file\n");
  EXPECT_TRUE(session.screen().contains("on-the-terminal"));
  EXPECT_FALSE(session.screen().contains("from a file"));
}

TEST(Harness, PtyPrinterCollectsBytesUnchangedAndCanBeStopped) {
  PtyPrinter printer;
  Session session(shell("printf 'a\\nb\\r' > \"$LPT1\"").set("LPT1", printer.path()));
  ASSERT_EQ(session.wait_exit(), ExitStatus::exited(0));
  EXPECT_EQ(printer.bytes(), "a\nb\r") << "all there once the writer has ended";

  printer.stop();
  // Without nonblock, dd would hang on the stopped printer; with it, the refusal comes back at
  // once as an error message on the terminal.
  const SessionOptions refused =
      shell("printf x | dd of=\"$LPT1\" oflag=nonblock status=none").set("LPT1", printer.path());
  Session blocked(refused);
  ASSERT_TRUE(blocked.wait_for_text("Resource temporarily unavailable"));
  printer.resume();
  Session resumed(refused);
  ASSERT_EQ(resumed.wait_exit(), ExitStatus::exited(0));
  // Four bytes came from the first session, so the fifth is the x of the resumed one. The exact
  // comparison below also shows that the refused x never arrived.
  ASSERT_TRUE(printer.received().wait_for_size(5));
  EXPECT_EQ(printer.bytes(), "a\nb\rx");
}

TEST(Harness, TcpPrinterCollectsAndHangsUpAfterItsLimit) {
  TcpPrinter printer(3);
  EXPECT_EQ(printer.address(), "socket://127.0.0.1:" + std::to_string(printer.port()));
  const int client = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(client, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(printer.port()));
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // MSG_NOSIGNAL makes a broken connection an error return here; a SIGPIPE would end the whole
  // test program.
  ASSERT_EQ(send(client, "hello", 5, MSG_NOSIGNAL), 5);
  ASSERT_TRUE(printer.received().wait_for_size(3));
  char byte = 0;
  // Either 0, an orderly close, or -1, a reset, counts as hanging up. A reset is possible because
  // two of the five bytes sent are beyond the limit of 3.
  EXPECT_LE(recv(client, &byte, 1, 0), 0) << "the printer hangs up after its limit";
  close(client);
  EXPECT_EQ(printer.bytes(), "hel");
  EXPECT_EQ(printer.connections(), 1);
}

}  // namespace
}  // namespace e2e
