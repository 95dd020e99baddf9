// Leftovers of runs killed outright are removed; the files of runs still going, and everything
// else in the directory, are not.
#include "paper/pdf/leftovers.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace clacker::paper {
namespace {

namespace fs = std::filesystem;

// The id of a process that has ended.
pid_t ended_process() {
  // The child leaves through _exit, which skips the exit handlers and buffered output it inherited
  // from the test program. Waiting for it matters as well: until it is reaped, an ended child
  // still holds its process id and could pass for a running one.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

TEST(Leftovers, OnlyThoseOfEndedRunsGo) {
  char pattern[] = "/tmp/paper-leftovers-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path directory = pattern;
  const std::string dead = std::to_string(ended_process());
  // The parent of the test is normally still running, which makes its id fit for a run that is
  // still going.
  const std::string live = std::to_string(getppid());

  const fs::path dead_pdf = directory / (".paper.pdf.clacker-paper-" + dead + ".a1B2c3");
  const fs::path live_pdf = directory / (".paper.pdf.clacker-paper-" + live + ".a1B2c3");
  const fs::path other_pdf = directory / (".other.pdf.clacker-paper-" + dead + ".a1B2c3");
  const fs::path dead_printer = directory / ("clacker-paper-" + dead + ".x1Y2z3");
  // "12x" is not a process id, so the name only resembles a leftover and must be kept.
  const fs::path not_ours = directory / ".paper.pdf.clacker-paper-12x.a1B2c3";
  for (const fs::path& file : {dead_pdf, live_pdf, other_pdf, not_ours}) std::ofstream(file) << "%";
  fs::create_directory(dead_printer);
  // The link's target need not exist; removal has to take the link itself, along with the
  // directory that holds it.
  fs::create_symlink("/dev/pts/999", dead_printer / "lpt1");
  std::ofstream(dead_printer / "status") << "ready\n";

  remove_leftovers_beside((directory / "paper.pdf").string());
  EXPECT_FALSE(fs::exists(dead_pdf));
  EXPECT_TRUE(fs::exists(live_pdf)) << "a run still going keeps its file";
  EXPECT_TRUE(fs::exists(other_pdf)) << "another PDF's leftovers are its own run's to remove";
  EXPECT_TRUE(fs::exists(not_ours));
  EXPECT_TRUE(fs::exists(dead_printer)) << "not a leftover beside the PDF";

  // With an empty second argument the names looked for start at "clacker-paper-", which now
  // matches the printer directory that the call above left alone.
  remove_leftovers(directory.string(), "");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dead_printer)));
  EXPECT_TRUE(fs::exists(live_pdf));

  const std::string made = temporary_pattern_beside((directory / "paper.pdf").string());
  EXPECT_EQ(
      made,
      (directory / (".paper.pdf.clacker-paper-" + std::to_string(getpid()) + ".XXXXXX")).string());
  fs::remove_all(directory);
}

}  // namespace
}  // namespace clacker::paper
