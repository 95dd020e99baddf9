// The README's commands for the virtual printer, typed one by one into an interactive shell as a
// user pastes them, in a directory of the test's own where build/ is the build under test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness/program_paths.hpp"
#include "harness/session.hpp"
#include "harness/typewriter.hpp"
#include "harness/typing_scratch_directory.hpp"

namespace e2e {
namespace {

// The indented command lines of the README's section on the virtual printer.
std::vector<std::string> virtual_printer_commands() {
  std::ifstream readme(CLACKER_README);
  std::vector<std::string> commands;
  bool inside = false;
  for (std::string line; std::getline(readme, line);) {
    if (inside && line.starts_with("## ")) break;
    if (line == "## The virtual printer") inside = true;
    if (inside && line.starts_with("    ")) commands.push_back(line.substr(4));
  }
  return commands;
}

// bash with a prompt that counts the commands, so that each command's end can be waited for.
class Shell {
 public:
  explicit Shell(const std::filesystem::path& directory)
      : session_(SessionOptions({"/bin/bash", "--norc", "--noprofile", "-i"})
                     .set("PS1", "[\\#]$ ")
                     .unset("LPT1")) {
    wait_for_prompt();
    run("cd " + directory.string());
  }

  Session& session() { return session_; }

  void type(const std::string& command) { session_.send(command + "\r"); }
  // Types the command and waits for the prompt that follows it.
  bool run(const std::string& command) {
    type(command);
    return wait_for_prompt();
  }
  bool wait_for_prompt() {
    return session_.wait_for_text("[" + std::to_string(++commands_) + "]$ ");
  }

 private:
  Session session_;
  int commands_ = 0;
};

// At the typewriter's opening screen: prints one line and ends through "/".
void print_one_line(Shell& shell, const std::string& line) {
  Session& session = shell.session();
  ASSERT_TRUE(pass_opening_screen(session));
  session.send(line + "\r");
  ASSERT_TRUE(session.wait_until(
      [&](const Terminal& screen) { return waiting_for_line(screen) && screen.contains(line); },
      "the line shown as printed"));
  session.send("/\r");
  ASSERT_TRUE(shell.wait_for_prompt()) << "the shell is back after the typewriter";
}

TEST(ReadmeExamples, TheVirtualPrinterCommandsWorkWhenPasted) {
  if (clacker_paper_program.empty()) GTEST_SKIP() << "clacker-paper is not built";
  const std::filesystem::path build = std::filesystem::path(clacker_program).parent_path();
  ASSERT_EQ(std::filesystem::path(clacker_paper_program).parent_path(), build);

  const std::vector<std::string> commands = virtual_printer_commands();
  // Under the printer; beside it (start, type, stop); reading the paper.
  ASSERT_EQ(commands.size(), 5U) << "the README's steps changed: this test walks through them";
  ScratchDirectory directory;
  std::filesystem::create_directory_symlink(build, directory.path() / "build");
  Shell shell(directory.path());

  shell.type(commands[0]);
  ASSERT_NO_FATAL_FAILURE(print_one_line(shell, "Grüße, Sir"));

  ASSERT_TRUE(shell.run(commands[1])) << "the printer's path is taken without waiting for it";
  shell.type(commands[2]);
  ASSERT_NO_FATAL_FAILURE(print_one_line(shell, "second line"));
  ASSERT_TRUE(shell.run(commands[3]));
  shell.type("while pgrep -s 0 -x clacker-paper >/dev/null; do sleep 0.1; done; echo all stopped");
  ASSERT_TRUE(shell.session().wait_for_text("all stopped")) << "the virtual printer ended";
  ASSERT_TRUE(shell.wait_for_prompt());

  // Both lines on paper, read back in UTF-8 from code page 437.
  std::ifstream paper(directory.path() / "paper.txt", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(paper), {}};
  EXPECT_EQ(bytes,
            "Gr\x81\xE1"
            "e, Sir\r\nsecond line\r\n");
  ASSERT_TRUE(shell.run(commands[4]));
  EXPECT_TRUE(shell.session().screen().contains("Grüße, Sir")) << shell.session().describe();
  EXPECT_TRUE(shell.session().screen().contains("second line"));
}

}  // namespace
}  // namespace e2e
