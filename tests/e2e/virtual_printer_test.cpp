// The typewriter printing through the virtual printer, as scripts/start.sh runs it: the lines
// on the PDF's first page, a stop of either program stopping the whole job, and a paper file on
// a disk that fills while lines are typed: "Out of paper" at the first line after it stopped.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "harness/files.hpp"
#include "harness/printer_report.hpp"
#include "harness/process_state.hpp"
#include "harness/program_paths.hpp"
#include "harness/session.hpp"
#include "harness/typewriter.hpp"
#include "harness/typing_scratch_directory.hpp"
#include "small_disk.hpp"

namespace e2e {
namespace {

// The process that the virtual printer started: the typewriter.
pid_t child_of(pid_t parent) {
  std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                         "/children");
  pid_t child = -1;
  children >> child;
  return child;
}

// Types the rest of a line and waits for the next cycle to show the line as printed last.
bool finish_line(Session& session, const std::string& typed, const std::string& line) {
  session.send(typed + "\r");
  return session.wait_until(
      [&](const Terminal& screen) {
        return waiting_for_line(screen) && screen.row_text_trimmed(13) == line;
      },
      "the line shown as printed: " + line);
}

SessionOptions through_virtual_printer(const std::filesystem::path& paper) {
  return SessionOptions({clacker_paper_program, paper.string(), "--", clacker_program});
}

TEST(VirtualPrinter, LinesTypedAreOnThePdfsFirstPageInOrder) {
  ScratchDirectory directory;
  const std::filesystem::path paper = directory.path() / "paper.txt";
  Session session(through_virtual_printer(paper));
  ASSERT_TRUE(pass_opening_screen(session));
  for (const std::string line : {"Dear Sir,", "I write to you on paper", "Yours, émile"}) {
    ASSERT_TRUE(finish_line(session, line, line));
  }
  EXPECT_EQ(end_typing(session), ExitStatus::exited(0));

  EXPECT_EQ(read_file(paper), "Dear Sir,\r\nI write to you on paper\r\nYours, \x82mile\r\n");
  const std::string pdf = (directory.path() / "paper.pdf").string();
  EXPECT_EQ(command_output("pdftotext -layout -f 1 -l 1 '" + pdf + "' -"),
            "Dear Sir,\nI write to you on paper\nYours, émile\n\f");
  EXPECT_NE(command_output("pdfinfo '" + pdf + "'").find("Pages:           1\n"),
            std::string::npos);
}

TEST(VirtualPrinter, AStopOfEitherProgramStopsTheJobAndBothGoOn) {
  for (const bool stop_the_typewriter : {true, false}) {
    SCOPED_TRACE(stop_the_typewriter ? "typewriter stopped" : "virtual printer stopped");
    ScratchDirectory directory;
    const std::filesystem::path paper = directory.path() / "paper.txt";
    Session session(through_virtual_printer(paper).as_job());
    ASSERT_TRUE(pass_opening_screen(session));
    session.send("ab");
    ASSERT_TRUE(session.wait_for_text("ab"));

    const pid_t typewriter = child_of(session.pid());
    ASSERT_GT(typewriter, 0);
    // The job shell takes the terminal back only once the whole job has stopped.
    ASSERT_TRUE(session.suspend_by(stop_the_typewriter ? typewriter : session.pid()));
    EXPECT_EQ(session.modes_now(), session.modes_before()) << "the shell gets its modes back";
    session.resume();
    ASSERT_TRUE(redrawn_after_resume(session, "ab"));
    ASSERT_TRUE(finish_line(session, "c", "abc"));
    EXPECT_EQ(end_typing(session), ExitStatus::exited(0));
    EXPECT_EQ(read_file(paper), "abc\r\n");
  }
}

// The README's background form: the LPT1 it gave names nothing once it has ended, so that a
// typewriter started with that LPT1 later finds no device, whatever terminal has that number now.
TEST(VirtualPrinter, AnLpt1KeptAfterTheVirtualPrinterEndedIsNoDevice) {
  ScratchDirectory directory;
  const std::filesystem::path told = directory.path() / "told";
  std::string lpt1 =
      command_output("'" + clacker_paper_program + "' '" +
                     (directory.path() / "paper.txt").string() + "' 2>'" + told.string() + "' &");
  ASSERT_TRUE(lpt1.ends_with("\n")) << lpt1;
  lpt1.pop_back();
  ASSERT_TRUE(std::filesystem::is_symlink(lpt1)) << lpt1;
  std::smatch stop;
  const std::string stop_line = read_file(told);
  ASSERT_TRUE(std::regex_search(stop_line, stop, std::regex("kill ([0-9]+)"))) << stop_line;
  kill(std::stoi(stop[1].str()), SIGTERM);
  for (int waited_ms = 0; std::filesystem::exists(std::filesystem::symlink_status(lpt1));
       waited_ms += 10) {
    ASSERT_LT(waited_ms, 10000) << "the virtual printer did not end";
    usleep(10000);
  }

  Session session(SessionOptions({clacker_program}).set("LPT1", lpt1));
  ASSERT_TRUE(pass_opening_screen(session));
  session.send("to nobody\r");
  EXPECT_TRUE(expect_report_then_end(session, "Device unavailable", line_failure_report_row,
                                     "clacker: printer " + lpt1 + ": no such device"));
}

// A disk with less room than the virtual printer reserves: refused before the typewriter starts,
// on the terminal that the typewriter would have used, naming the disk and both sizes.
TEST(VirtualPrinter, ADiskSmallerThanTheReserveIsRefusedBeforeTheTypewriterStarts) {
  ScratchDirectory directory;
  const std::filesystem::path disk = directory.path() / "disk";
  std::filesystem::create_directory(disk);
  clacker::fakes::SmallDisk small_disk(disk, 48 * 1024);
  if (!small_disk.why_not().empty()) {
    GTEST_SKIP() << small_disk.why_not() << ": a small disk needs one";
  }
  const std::string free_kb = std::to_string(std::filesystem::space(disk).free / 1024) + " KB";
  const std::filesystem::path paper = disk / "paper.txt";
  Session session(
      SessionOptions({clacker_paper_program, "--pdf", (directory.path() / "paper.pdf").string(),
                      paper.string(), "--", clacker_program}));
  EXPECT_EQ(session.wait_exit(), ExitStatus::exited(1));
  EXPECT_NE(
      session.screen()
          .wrapped_text(1, session.screen().rows())
          .find("clacker-paper: " + paper.string() + ": too little room: the disk " +
                disk.string() + " has " + free_kb + " free, and the printer needs 96 KB there"),
      std::string::npos)
      << session.describe();
  EXPECT_FALSE(session.screen().contains("Clacker!")) << "the typewriter did not start";
  EXPECT_FALSE(std::filesystem::exists(paper));
}

// Types `line` and then "=" to repeat it, until one is refused and the report asks for a key;
// counts the lines shown as printed. Keys typed while a cycle is drawn are thrown away: each
// waits for the cycle before.
void print_until_refused(Session& session, const std::string& line, int& shown_as_printed) {
  session.send(line);
  ASSERT_TRUE(session.wait_until(
      [&](const Terminal& screen) { return screen.wrapped_text(14, 17, 80).starts_with(line); },
      "the typed line"));
  session.send("\r");
  for (shown_as_printed = 0;; ++shown_as_printed) {
    ASSERT_LT(shown_as_printed, 2000) << "the printer never stopped taking lines";
    ASSERT_TRUE(session.wait_until(
        [&](const Terminal& screen) {
          return screen.contains(std::string(key_prompt)) ||
                 (waiting_for_line(screen) && screen.row_text(14, 78) == std::string(78, ' ') &&
                  screen.row_text(13, 78) == line.substr(0, 78));
        },
        "the next cycle or the report", std::chrono::seconds(30)));
    if (session.screen().contains(std::string(key_prompt))) return;
    session.send("=");
    ASSERT_TRUE(session.wait_until(
        [](const Terminal& screen) { return screen.row_text_trimmed(14).starts_with("="); },
        "the \"=\" typed"));
    session.send("\r");
  }
}

TEST(VirtualPrinter, ADiskThatFillsKeepsEveryLineShownAsPrintedAndSaysWhyItStopped) {
  ScratchDirectory directory;
  const std::filesystem::path disk = directory.path() / "disk";
  std::filesystem::create_directory(disk);
  clacker::fakes::SmallDisk small_disk(disk, 2 << 20);
  if (!small_disk.why_not().empty()) {
    GTEST_SKIP() << small_disk.why_not() << ": a disk that fills needs one";
  }
  const std::filesystem::path paper = disk / "paper.txt";
  // The default time-out of 30 s: what ends the line is the printer's status, not a wait.
  Session session(
      SessionOptions({clacker_paper_program, "--pdf", (directory.path() / "paper.pdf").string(),
                      paper.string(), "--", clacker_program}));
  ASSERT_TRUE(pass_opening_screen(session));
  ASSERT_TRUE(clacker::fakes::fill_up(disk / "filler"));

  // A line of 255 letters, printed as 3 rows of 80 and one of 15.
  const std::string line(255, 'x');
  std::string printed_line;
  for (int row = 0; row < 3; ++row) printed_line += std::string(80, 'x') + "\r\n";
  printed_line += std::string(15, 'x') + "\r\n";
  int shown_as_printed = 0;
  print_until_refused(session, line, shown_as_printed);
  if (HasFatalFailure()) return;
  EXPECT_FALSE(session.screen().contains("clacker-paper")) << "nothing said on the typing screen";
  EXPECT_TRUE(std::regex_match(session.screen().row_text(line_failure_report_row, 78),
                               std::regex("Out of paper in module X .*")))
      << session.describe();
  // The key prompt takes a key only once the typewriter (not the virtual printer) waits for it.
  const pid_t typewriter = child_of(session.pid());
  ASSERT_GT(typewriter, 0);
  ASSERT_TRUE(session.wait_until([&](const Terminal&) { return blocked_reading(typewriter); },
                                 "the typewriter to wait for a key"));
  session.send("x");
  EXPECT_EQ(session.wait_exit(), ExitStatus::exited(0));
  const std::string told =
      session.screen().wrapped_text(line_failure_report_row + 3, session.screen().cursor().row);
  std::smatch named;
  EXPECT_TRUE(std::regex_search(
      told, named,
      std::regex(R"(clacker: printer (/tmp/clacker-paper-[0-9]+\.[A-Za-z0-9]{6})/lpt1: )"
                 R"(out of paper: the virtual printer's disk is full, 263 bytes not taken; make )"
                 R"(room on the paper file's disk)")))
      << session.describe();
  if (!named.empty()) {
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(named[1].str())))
        << "the printer's name is gone with it";
  }
  EXPECT_NE(told.find("clacker-paper: " + paper.string() +
                      ": the disk is full: every byte received is in it, up to the end of line " +
                      std::to_string(4 * shown_as_printed) + "; no more was taken"),
            std::string::npos)
      << session.describe();

  // Every line shown as printed is there, whole; the refused one was refused before its first
  // byte, as a printer that says it is out of paper takes none.
  std::string whole;
  for (int n = 0; n < shown_as_printed; ++n) whole += printed_line;
  EXPECT_GT(shown_as_printed, 0);
  EXPECT_EQ(read_file(paper), whole);
}

}  // namespace
}  // namespace e2e
