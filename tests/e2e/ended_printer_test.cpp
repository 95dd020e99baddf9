// A virtual printer that has ended never prints. A clacker-paper killed outright leaves its link
// behind; the pseudo-terminal number it names is free for the next program that opens one, here
// the test itself standing for a later run's paper. A typewriter given the stale link gets
// "Device unavailable" at its first line, says after the end that the virtual printer has
// ended, and nothing reaches the other terminal. The same holds for a link of a run still going
// that has been turned to a terminal not its own.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "harness/child_process.hpp"
#include "harness/eventually.hpp"
#include "harness/files.hpp"
#include "harness/printer_report.hpp"
#include "harness/program_paths.hpp"
#include "harness/session.hpp"
#include "harness/typewriter.hpp"
#include "harness/typing_scratch_directory.hpp"

extern char** environ;

namespace e2e {
namespace {

namespace fs = std::filesystem;

// clacker-paper in the background, its private directory under `runtime`.
class Paper {
 public:
  Paper(const fs::path& runtime, const fs::path& directory)
      : path_file_(directory / "printer-path") {
    std::vector<std::string> variables = {"XDG_RUNTIME_DIR=" + runtime.string()};
    for (char** variable = environ; *variable != nullptr; ++variable) {
      if (!std::string_view(*variable).starts_with("XDG_RUNTIME_DIR=")) {
        variables.emplace_back(*variable);
      }
    }
    if (!tool_.start({clacker_paper_program, "--no-pdf", "--path-file", path_file_.string(),
                      (directory / "paper.txt").string()},
                     "/dev/null", "/dev/null", variables)) {
      return;
    }
    eventually(
        [&] {
          path_ = read_file(path_file_);
          while (!path_.empty() && path_.back() == '\n') path_.pop_back();
          return !path_.empty();
        },
        std::chrono::seconds(10));
  }
  ~Paper() { end(SIGTERM); }
  Paper(const Paper&) = delete;
  Paper& operator=(const Paper&) = delete;

  const std::string& path() const { return path_; }
  pid_t pid() const { return tool_.pid(); }
  void end(int signal_number) {
    if (tool_.pid() <= 0) return;
    kill(tool_.pid(), signal_number);
    tool_.wait_for_exit();
  }

 private:
  fs::path path_file_;
  ChildProcess tool_;
  std::string path_;
};

// Pseudo-terminals opened by the test until one has the device `wanted`: what a later run
// would get. Empty when it cannot be had (another program took that number meanwhile).
struct OpenedTerminals {
  explicit OpenedTerminals(const std::string& wanted) {
    for (int tries = 0; tries < 256 && master < 0; ++tries) {
      const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
      if (fd < 0) break;
      grantpt(fd);
      unlockpt(fd);
      const char* name = ptsname(fd);
      if (name != nullptr && wanted == name) {
        master = fd;
      } else {
        others.push_back(fd);
      }
    }
  }
  ~OpenedTerminals() {
    if (master >= 0) close(master);
    for (const int fd : others) close(fd);
  }
  // Whatever reached the wanted terminal.
  std::string received() const {
    std::string bytes;
    char buffer[4096];
    for (ssize_t got = 0; (got = read(master, buffer, sizeof buffer)) > 0;) {
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
  }
  int master = -1;
  std::vector<int> others;
};

// Types a line, which the ended printer must refuse with the report and a line after the end.
void expect_refused_line(const std::string& lpt1, const std::string& after_end) {
  Session session(clacker().set("LPT1", lpt1));
  ASSERT_TRUE(pass_opening_screen(session));
  session.send("not for another paper\r");
  EXPECT_TRUE(
      expect_report_then_end(session, "Device unavailable", line_failure_report_row, after_end));
}

TEST(EndedVirtualPrinter, AStaleLinkOfAKilledRunPrintsNothingOnItsTerminalsNextOwner) {
  ScratchDirectory killed_runtime;
  ScratchDirectory directory;
  Paper killed(killed_runtime.path(), directory.path());
  ASSERT_FALSE(killed.path().empty());
  const std::string terminal = fs::read_symlink(killed.path()).string();
  const pid_t killed_pid = killed.pid();
  killed.end(SIGKILL);
  ASSERT_TRUE(fs::is_symlink(killed.path())) << "a run killed outright leaves its link";

  const OpenedTerminals later(terminal);
  if (later.master < 0) GTEST_SKIP() << terminal << " went to another program meanwhile";
  expect_refused_line(killed.path(),
                      "clacker: printer " + killed.path() +
                          ": the virtual printer has ended \\(its clacker-paper, process " +
                          std::to_string(killed_pid) + ", is gone\\), and nothing was printed; .*");
  EXPECT_EQ(later.received(), "");
}

// A run still going whose link names a terminal that is not the one it made (here, one of the
// test's) is no printer either: the link is checked against the terminal it opens.
TEST(EndedVirtualPrinter, ALinkTurnedToAnotherTerminalPrintsNothingThere) {
  ScratchDirectory runtime;
  ScratchDirectory directory;
  Paper running(runtime.path(), directory.path());
  ASSERT_FALSE(running.path().empty());
  const int other = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  ASSERT_GE(other, 0);
  grantpt(other);
  unlockpt(other);
  ASSERT_EQ(unlink(running.path().c_str()), 0);
  ASSERT_EQ(symlink(ptsname(other), running.path().c_str()), 0);
  expect_refused_line(running.path(),
                      "clacker: printer " + running.path() + ": the virtual printer has ended .*");
  char buffer[64];
  EXPECT_LE(read(other, buffer, sizeof buffer), 0) << "bytes reached the other terminal";
  close(other);
}

}  // namespace
}  // namespace e2e
