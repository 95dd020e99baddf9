// What the program finds when it starts, beyond the terminal: standard streams that are closed,
// a CLACKER_AUDIO value it does not understand, a sound file that cannot be opened at once, and
// a key trace asked for.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "harness/program_paths.hpp"
#include "harness/session.hpp"
#include "harness/typewriter.hpp"
#include "harness/typing_scratch_directory.hpp"

namespace e2e {
namespace {

// The typewriter started by a shell with the given redirections, as a user would type them.
SessionOptions clacker_with(const std::string& redirections) {
  return SessionOptions({"/bin/sh", "-c", "exec \"$0\" " + redirections, clacker_program});
}

// A closed standard input is the end of the input at once, as with </dev/null: the opening
// screen's key wait ends and so does the program. Taking another descriptor for it (the
// program's own wake-up pipe) would leave the keyboard dead and the program waiting for ever.
TEST(ClosedStandardStreams, AClosedInputEndsLikeAnEmptyOne) {
  for (const char* redirections : {"<&-", "</dev/null", "<&- 2>&-"}) {
    SCOPED_TRACE(redirections);
    Session session(clacker_with(redirections));
    EXPECT_EQ(session.wait_exit(), ExitStatus::exited(0));
    EXPECT_TRUE(session.screen().contains(opening_key_hint)) << session.describe();
    EXPECT_EQ(session.modes_now(), session.modes_before());
  }
}

TEST(SoundSetting, AValueNotUnderstoodEndsTheStartNamingItAndTheAcceptedForms) {
  for (const char* value : {"bogus", "WAV:x", "wav:"}) {
    SCOPED_TRACE(value);
    Session session(clacker().set("CLACKER_AUDIO", value));
    EXPECT_EQ(session.wait_exit(), ExitStatus::exited(1));
    const std::string expected =
        std::string("CLACKER_AUDIO=") + value + " is not understood: use auto, none or wav:PATH";
    EXPECT_TRUE(session.screen().contains(expected)) << session.describe();
    EXPECT_FALSE(session.screen().contains("Clacker!")) << "the typewriter did not start";
    EXPECT_EQ(session.modes_now(), session.modes_before());
  }
}

// A FIFO that nobody reads would block a plain open until a reader comes; the program must draw
// and run without the tones instead.
TEST(SoundSetting, AWavFifoWithoutAReaderGivesSilenceNotAHang) {
  ScratchDirectory directory;
  const std::filesystem::path fifo = directory.path() / "speaker.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Session session(clacker().set("CLACKER_AUDIO", "wav:" + fifo.string()));
  ASSERT_TRUE(pass_opening_screen(session));
  EXPECT_EQ(end_typing(session), ExitStatus::exited(0));
}

// The trace a user sends with a report: every read of the run, as what it was taken as.
TEST(KeyTraceSetting, WritesWhatEachReadWasTakenAs) {
  ScratchDirectory directory;
  const std::filesystem::path trace = directory.path() / "keys.txt";
  Session session(clacker().set("CLACKER_KEYTRACE", trace.string()));
  ASSERT_TRUE(pass_opening_screen(session));
  // Each read waited for on the screen, so that the reads are the ones sent.
  session.send("a");
  ASSERT_TRUE(session.wait_for_cursor({.row = input_position.row, .column = 2}));
  session.send("\x1b[D");
  ASSERT_TRUE(session.wait_for_cursor({.row = input_position.row, .column = 1}));
  session.send("bc");
  ASSERT_TRUE(session.wait_for_cursor({.row = input_position.row, .column = 3}));
  session.send("\r");
  ASSERT_TRUE(session.wait_until(
      [](const Terminal& screen) { return waiting_for_line(screen) && screen.contains("bc"); },
      "the line printed and the next prompt"));
  EXPECT_EQ(end_typing(session), ExitStatus::exited(0));
  std::stringstream text;
  text << std::ifstream(trace).rdbuf();
  const std::string lines = text.str();
  EXPECT_TRUE(lines.starts_with("clacker key trace, TERM=xterm-256color\n")) << lines;
  for (const char* line :
       {"read \"\\r\": key 0D/1C\n", "read \"a\": key 61/1E\n", "read \"\\e[D\": key E0/4B\n",
        "read \"bc\": key 62/30, key 63/2E\n", "read \"/\\r\": key 2F/"}) {
    EXPECT_NE(lines.find(line), std::string::npos) << line << " in:\n" << lines;
  }
}

TEST(KeyTraceSetting, AFileThatCannotBeWrittenEndsTheStart) {
  Session session(clacker().set("CLACKER_KEYTRACE", "/dev/null"));
  EXPECT_EQ(session.wait_exit(), ExitStatus::exited(1));
  EXPECT_TRUE(session.screen().contains("clacker: CLACKER_KEYTRACE /dev/null: not a regular file"))
      << session.describe();
  EXPECT_EQ(session.modes_now(), session.modes_before());
}

}  // namespace
}  // namespace e2e
