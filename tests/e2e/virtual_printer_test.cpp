// The typewriter printing through the virtual printer, as scripts/start.sh runs it: the lines
// on the PDF's first page, and a stop of either program stopping the whole job.
#include <signal.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "harness/files.hpp"
#include "harness/program_paths.hpp"
#include "harness/session.hpp"
#include "harness/typewriter.hpp"
#include "harness/typing_scratch_directory.hpp"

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

}  // namespace
}  // namespace e2e
