// The command line as GNU programs take it: --help and --version print on standard output and
// exit; a wrong option or an operand is named on standard error with a pointer to --help, exit
// status 2; a standard output that does not take the help is a failure. None of it touches the
// terminal.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "harness/program_paths.hpp"

namespace e2e {
namespace {

constexpr std::string_view try_help = "Try 'clacker --help' for more information.";

struct CommandLineCase {
  std::vector<std::string> arguments;
  int status;
  std::string output_starts;  // standard output
  std::string said;           // standard error, on the terminal
};

std::ostream& operator<<(std::ostream& out, const CommandLineCase& c) {
  for (const std::string& argument : c.arguments) out << argument << " ";
  return out;
}

// The terminal's rows, each without its trailing blanks, one line each, up to the last one that
// is not empty.
std::string shown_lines(const Terminal& screen) {
  std::string text;
  std::string pending;
  for (int row = 1; row <= screen.rows(); ++row) {
    pending += screen.row_text_trimmed(row);
    if (!screen.row_text_trimmed(row).empty()) {
      text += pending;
      pending.clear();
    }
    pending += '\n';
  }
  return text;
}

class CommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, AnswersWithoutTakingTheTerminal) {
  const CommandLineCase& c = GetParam();
  std::vector<std::string> argv{clacker_program};
  argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
  Session session(SessionOptions(argv).output(Stream::pipe()));
  ASSERT_EQ(session.wait_exit(), ExitStatus::exited(c.status));
  if (c.output_starts.empty()) {
    EXPECT_EQ(session.piped_output(), "");
  } else {
    EXPECT_EQ(session.piped_output().rfind(c.output_starts, 0), 0u) << session.piped_output();
  }
  EXPECT_EQ(shown_lines(session.screen()), c.said) << session.describe();
  EXPECT_EQ(session.modes_now(), session.modes_before());
  EXPECT_EQ(session.output().find('\033'), std::string::npos) << "nothing but text";
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLine,
    testing::Values(
        CommandLineCase{{"--help"}, 0, "Usage: clacker [OPTION]\n", ""},
        CommandLineCase{{"--version"}, 0, "clacker " CLACKER_VERSION "\n", ""},
        // As GNU programs do, an option is taken wherever it stands, and a unique abbreviation
        // of it as well.
        CommandLineCase{{"extra", "--help"}, 0, "Usage: clacker [OPTION]\n", ""},
        CommandLineCase{{"--vers"}, 0, "clacker " CLACKER_VERSION "\n", ""},
        CommandLineCase{{"-h"}, 0, "Usage: clacker [OPTION]\n", ""},
        CommandLineCase{{"-V"}, 0, "clacker " CLACKER_VERSION "\n", ""},
        CommandLineCase{
            {"--bogus"}, 2, "", "clacker: unrecognized option '--bogus'\n" + std::string(try_help)},
        CommandLineCase{{"-x"}, 2, "", "clacker: invalid option -- 'x'\n" + std::string(try_help)},
        CommandLineCase{
            {"--help=all"},
            2,
            "",
            "clacker: option '--help' doesn't allow an argument\n" + std::string(try_help)},
        CommandLineCase{
            {"file.txt"}, 2, "", "clacker: extra operand 'file.txt'\n" + std::string(try_help)},
        // What was typed is repeated with its control characters made visible, never acting.
        CommandLineCase{{"--\x1b[2Jx"},
                        2,
                        "",
                        "clacker: unrecognized option '--?[2Jx'\n" + std::string(try_help)},
        CommandLineCase{{"a\x9b"
                         "2J"},
                        2,
                        "",
                        "clacker: extra operand 'a?2J'\n" + std::string(try_help)}));

TEST(CommandLine, EveryLineOfTheHelpFits80Columns) {
  Session session(SessionOptions({clacker_program, "--help"}).output(Stream::pipe()));
  ASSERT_EQ(session.wait_exit(), ExitStatus::exited(0));
  ASSERT_NE(session.piped_output(), "");
  std::istringstream help(session.piped_output());
  for (std::string line; std::getline(help, line);) EXPECT_LE(line.size(), 80u) << line;
}

// `clacker --help >/dev/full`: what was asked for could not be given, and the status says so.
TEST(CommandLine, HelpOrVersionThatCannotBeWrittenFails) {
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    Session session(SessionOptions({clacker_program, option}).output(Stream::file("/dev/full")));
    EXPECT_EQ(session.wait_exit(), ExitStatus::exited(1));
    EXPECT_TRUE(session.screen().contains("clacker: write error: No space left on device"))
        << session.describe();
  }
}

}  // namespace
}  // namespace e2e
