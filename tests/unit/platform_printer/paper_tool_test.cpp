// The virtual printer program, driven the way a shell script drives it, with the printer channel
// writing to it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/printer_channel.hpp"
#include "platform/printer_devices.hpp"

extern char** environ;

namespace clacker::platform {
namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = 10s;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

bool exists(const std::string& path) {
  struct stat found {};
  return stat(path.c_str(), &found) == 0;
}

class PaperTool : public ::testing::Test {
 protected:
  PaperTool() {
    char pattern[] = "/tmp/paper-test-XXXXXX";
    if (mkdtemp(pattern) != nullptr) directory_ = pattern;
    paper = directory_ + "/paper.txt";
    path_file = directory_ + "/printer-path";
  }
  ~PaperTool() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    unlink(paper.c_str());
    unlink(path_file.c_str());
    rmdir(directory_.c_str());
  }

  void start(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), CLACKER_PAPER_PROGRAM);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The path line and the usage text are not wanted among the test's own output.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&pid_, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    ASSERT_EQ(spawned, 0);
  }

  // The printer's path, once the tool has published it.
  std::string wait_for_path() {
    const auto give_up = std::chrono::steady_clock::now() + kPatience;
    while (!exists(path_file) && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(10ms);
    }
    std::string path = read_file(path_file);
    if (!path.empty() && path.back() == '\n') path.pop_back();
    return path;
  }

  // The exit status once the tool has ended by itself, or -1 if it is still running.
  int wait_for_exit() {
    const auto give_up = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < give_up) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }

  void print_lines(const std::string& printer_path, const std::vector<std::string>& lines) {
    LinuxPrinterDevice device(PrinterDeviceOptions{printer_path, {}, false});
    console::PrinterChannel channel(device);
    channel.reset_channel();
    for (const std::string& line : lines) channel.print_line(console::ByteString(line));
    channel.close_printer();
  }

  std::string paper;
  std::string path_file;
  pid_t pid_ = 0;

 private:
  std::string directory_;
};

TEST_F(PaperTool, KeepsEveryByteOfEveryRunUntilTerminated) {
  start({"--path-file", path_file, paper});
  const std::string printer = wait_for_path();
  ASSERT_FALSE(printer.empty());

  print_lines(printer, {"abc", std::string(81, 'x')});
  print_lines(printer, {"a\tb\nc", ""});  // a second run on the same printer
  kill(pid_, SIGTERM);
  EXPECT_EQ(wait_for_exit(), 0);

  EXPECT_EQ(read_file(paper), "abc\r\n" + std::string(80, 'x') + "\r\nx\r\na\tb\nc\r\n\r\n");
  EXPECT_FALSE(exists(path_file));
}

TEST_F(PaperTool, OnceEndsWhenTheWriterCloses) {
  start({"--once", "--path-file", path_file, paper});
  const std::string printer = wait_for_path();
  ASSERT_FALSE(printer.empty());
  print_lines(printer, {"only line"});
  EXPECT_EQ(wait_for_exit(), 0);
  EXPECT_EQ(read_file(paper), "only line\r\n");
}

TEST_F(PaperTool, AppendsToWhatThePaperAlreadyHolds) {
  std::ofstream(paper) << "before\n";
  start({"--once", "--path-file", path_file, paper});
  print_lines(wait_for_path(), {"after"});
  EXPECT_EQ(wait_for_exit(), 0);
  EXPECT_EQ(read_file(paper), "before\nafter\r\n");
}

TEST_F(PaperTool, CommandRunsWithLpt1AndItsStatusIsKept) {
  start({paper, "--", "/bin/sh", "-c", "printf 'one\\r\\n' > \"$LPT1\"; exit 3"});
  EXPECT_EQ(wait_for_exit(), 3);
  EXPECT_EQ(read_file(paper), "one\r\n");

  start({paper, "--", "/nonexistent/command"});
  EXPECT_EQ(wait_for_exit(), 127);
}

TEST_F(PaperTool, WrongCommandLinesAreRefused) {
  for (std::vector<std::string> arguments : std::vector<std::vector<std::string>>{
           {}, {"--path-file"}, {"--bogus", paper}, {paper, paper}, {paper, "--"}}) {
    start(arguments);
    EXPECT_EQ(wait_for_exit(), 2);
  }
  EXPECT_FALSE(exists(paper));
}

}  // namespace
}  // namespace clacker::platform
