// The command line: help and version print and exit; anything else is a usage error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/program_paths.hpp"

namespace e2e {
namespace {

struct CommandLineCase {
  std::vector<std::string> arguments;
  int status;
  const char* shown;  // on the terminal (standard output and standard error alike)
};

class CommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, PrintsAndExitsWithoutTakingTheTerminal) {
  const CommandLineCase& c = GetParam();
  std::vector<std::string> argv{clacker_program};
  argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
  Session session{SessionOptions(argv)};
  ASSERT_EQ(session.wait_exit(), ExitStatus::exited(c.status));
  EXPECT_TRUE(session.screen().contains(c.shown)) << session.screen().dump();
  EXPECT_EQ(session.modes_now(), session.modes_before());
  EXPECT_EQ(session.output().find("\033[H"), std::string::npos) << "no screen was drawn";
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLine,
    testing::Values(CommandLineCase{{"--help"}, 0, "Usage: clacker [--help | --version]"},
                    CommandLineCase{{"--version"}, 0, "clacker 1.1"},
                    CommandLineCase{{"--bogus"}, 2, "Usage: clacker"},
                    CommandLineCase{{"--help", "extra"}, 2, "Usage: clacker"},
                    CommandLineCase{{"file.txt"}, 2, "Usage: clacker"}));

}  // namespace
}  // namespace e2e
