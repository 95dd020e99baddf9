// The virtual printer program, driven the way a shell script drives it, with the printer channel
// writing to it: its endings, what it leaves behind, and what it says on a wrong command line.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/printer_channel.hpp"
#include "ending.hpp"
#include "platform/printer/printer_devices.hpp"
#include "small_disk.hpp"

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
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }

  // Standard output and standard error go to files in the test's directory, or stdout to
  // another file (/dev/full).
  void start(std::vector<std::string> arguments, const std::string& stdout_file = {}) {
    arguments.insert(arguments.begin(), CLACKER_PAPER_PROGRAM);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The path line and the usage text are not wanted among the test's own output.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    const std::string out = stdout_file.empty() ? directory_ + "/stdout" : stdout_file;
    const std::string err = directory_ + "/stderr";
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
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

  std::string output() const { return read_file(directory_ + "/stdout"); }
  std::string errors() const { return read_file(directory_ + "/stderr"); }

  // What the directory holds besides the test's own files, by name.
  std::vector<std::string> left_in_directory() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
      const std::string name = entry.path().filename().string();
      if (name != "stdout" && name != "stderr") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string directory_;
  std::string paper;
  std::string path_file;
  pid_t pid_ = 0;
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

TEST_F(PaperTool, WrongOptionsAreNamedWithTheWayToHelp) {
  struct Case {
    std::vector<std::string> arguments;
    std::string first_line;
  };
  for (const Case& c :
       std::vector<Case>{{{"--look", "nope", paper},
                          "invalid --look value 'nope': use plain, continuous or greenbar"},
                         {{"--bogus", paper}, "unrecognized option '--bogus'"},
                         {{}, "missing PAPER_FILE"}}) {
    start(c.arguments);
    EXPECT_EQ(wait_for_exit(), 2) << c.first_line;
    EXPECT_EQ(errors(), "clacker-paper: " + c.first_line +
                            "\nTry 'clacker-paper --help' for more information.\n");
    EXPECT_EQ(output(), "");
  }
  EXPECT_FALSE(exists(paper));
}

TEST_F(PaperTool, HelpAndVersionThatCannotBeWrittenFail) {
  for (const std::string option : {"--help", "--version"}) {
    start({option});
    EXPECT_EQ(wait_for_exit(), 0) << option;
    EXPECT_NE(output(), "") << option;
    start({option}, "/dev/full");
    EXPECT_EQ(wait_for_exit(), 1) << option;
    EXPECT_EQ(errors(), "clacker-paper: standard output: No space left on device\n") << option;
  }
  start({"--help"});
  ASSERT_EQ(wait_for_exit(), 0);
  std::istringstream help(output());
  for (std::string line; std::getline(help, line);) {
    EXPECT_LE(line.size(), 80u) << "wider than a terminal: " << line;
  }
}

TEST_F(PaperTool, ATextViewOfAFileThatCannotBeReadSaysSo) {
  start({"--text", paper});
  EXPECT_EQ(wait_for_exit(), 1);
  EXPECT_EQ(errors(), "clacker-paper: " + paper + ": No such file or directory\n");
  start({"--text", directory_});
  EXPECT_EQ(wait_for_exit(), 1);
  EXPECT_EQ(errors(), "clacker-paper: " + directory_ + ": Is a directory\n");
  EXPECT_EQ(output(), "");
}

// The printer's name is a link that goes with it: an LPT1 kept from a run that has ended names
// nothing, and the typewriter finds no device there, never another program's terminal.
TEST_F(PaperTool, ThePrintersNameGoesWhenItEnds) {
  setenv("XDG_RUNTIME_DIR", directory_.c_str(), 1);
  start({"--path-file", path_file, paper});
  unsetenv("XDG_RUNTIME_DIR");
  const std::string printer = wait_for_path();
  ASSERT_TRUE(printer.starts_with(directory_ + "/clacker-paper-")) << printer;
  char target[64] = {};
  ASSERT_GT(readlink(printer.c_str(), target, sizeof target - 1), 0);
  EXPECT_TRUE(std::string(target).starts_with("/dev/pts/")) << target;
  print_lines(printer, {"kept"});
  kill(pid_, SIGTERM);
  EXPECT_EQ(wait_for_exit(), 0);
  EXPECT_EQ(read_file(paper), "kept\r\n");

  LinuxPrinterDevice stale(PrinterDeviceOptions{printer, {}, false});
  EXPECT_EQ(stale.printer_device_open(), console::PrinterFailure::unavailable);
  EXPECT_EQ(left_in_directory(),
            (std::vector<std::string>{"paper.pdf", "paper.txt", "paper.txt.runs"}));
}

// Every ending the program sees gives back its temporary files, even in the middle of a PDF.
TEST_F(PaperTool, EndingSignalsLeaveNoTemporaryFile) {
  {
    std::ofstream long_paper(paper);
    for (int n = 0; n < 3000; ++n) long_paper << "line " << n << "\r\n";
  }
  for (const int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1}) {
    SCOPED_TRACE(strsignal(sig));
    const bool told_to_stop = sig == SIGTERM || sig == SIGHUP || sig == SIGINT;
    setenv("XDG_RUNTIME_DIR", directory_.c_str(), 1);
    start({"--path-file", path_file, paper});
    unsetenv("XDG_RUNTIME_DIR");
    ASSERT_FALSE(wait_for_path().empty());
    kill(pid_, sig);
    EXPECT_EQ(wait_for_exit(), told_to_stop ? 0 : 128 + sig);
    EXPECT_EQ(left_in_directory(),
              (std::vector<std::string>{"paper.pdf", "paper.txt", "paper.txt.runs"}));
  }
  // With a command, the signal goes to it, and the command's end is the program's.
  setenv("XDG_RUNTIME_DIR", directory_.c_str(), 1);
  start({"--path-file", path_file, paper, "--", "/bin/sh", "-c", "sleep 30"});
  unsetenv("XDG_RUNTIME_DIR");
  ASSERT_FALSE(wait_for_path().empty());
  kill(pid_, SIGHUP);
  EXPECT_EQ(wait_for_exit(), 128 + SIGHUP);
  EXPECT_EQ(left_in_directory(),
            (std::vector<std::string>{"paper.pdf", "paper.txt", "paper.txt.runs"}));
}

// What a run killed outright leaves (its PDF drawn aside, its printer's name) goes at the next
// start; what a run still going holds stays.
TEST_F(PaperTool, AKilledRunsLeftoversGoAtTheNextStart) {
  setenv("XDG_RUNTIME_DIR", directory_.c_str(), 1);
  start({"--path-file", path_file, paper});
  const std::string killed_printer = wait_for_path();
  ASSERT_FALSE(killed_printer.empty());
  const pid_t killed = pid_;
  kill(pid_, SIGKILL);
  EXPECT_EQ(wait_for_exit(), 128 + SIGKILL);
  const std::string killed_pdf =
      directory_ + "/.paper.pdf.clacker-paper-" + std::to_string(killed) + ".Ab12Cd";
  const std::string live_pdf =
      directory_ + "/.paper.pdf.clacker-paper-" + std::to_string(getpid()) + ".Ab12Cd";
  std::ofstream(killed_pdf) << "%PDF-";
  std::ofstream(live_pdf) << "%PDF-";
  ASSERT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(killed_printer)));
  unlink(path_file.c_str());

  start({"--path-file", path_file, paper});
  unsetenv("XDG_RUNTIME_DIR");
  const std::string printer = wait_for_path();
  ASSERT_FALSE(printer.empty());
  EXPECT_FALSE(exists(std::filesystem::path(killed_printer).parent_path()));
  EXPECT_FALSE(exists(killed_pdf));
  EXPECT_TRUE(exists(live_pdf)) << "a run still going keeps its own";
  kill(pid_, SIGTERM);
  EXPECT_EQ(wait_for_exit(), 0);
}

// Lines printed until the printer refuses one: how many it took, and the error of the refusal.
struct PrintedUntilRefused {
  int printed = 0;
  int error = 0;
};

PrintedUntilRefused print_until_refused(console::PrinterChannel& channel,
                                        const console::ByteString& line) {
  PrintedUntilRefused result;
  while (result.printed < 5000) {
    result.error = fakes::error_number_of([&] { channel.print_line(line); });
    if (result.error != 0) break;
    ++result.printed;
  }
  return result;
}

// The typewriter learns from the virtual printer's status that its disk is full, at the first
// line after: that line gets "Out of paper" before any of its bytes is sent, and every line
// before it is in the paper file, whole.
TEST_F(PaperTool, APaperThatRunsOutRefusesTheNextLineAsOutOfPaper) {
  const std::string disk_directory = directory_ + "/disk";
  ASSERT_EQ(mkdir(disk_directory.c_str(), 0700), 0);
  fakes::SmallDisk disk(disk_directory, 2 << 20);
  if (!disk.why_not().empty()) GTEST_SKIP() << disk.why_not() << ": a disk that fills needs one";
  const std::string on_disk = disk_directory + "/paper.txt";
  start({"--no-pdf", "--path-file", path_file, on_disk});
  const std::string printer = wait_for_path();
  ASSERT_FALSE(printer.empty());

  LinuxPrinterDevice device(PrinterDeviceOptions{printer, {}, false});
  console::PrinterChannel channel(device);
  channel.reset_channel();
  channel.print_line(console::ByteString("before the disk filled"));
  ASSERT_TRUE(fakes::fill_up(disk_directory + "/filler"));
  const PrintedUntilRefused run =
      print_until_refused(channel, console::ByteString(std::string(255, 'x')));
  EXPECT_EQ(run.error, 27) << "Out of paper";
  EXPECT_GT(run.printed, 0) << "the reserve took lines after the disk filled";
  ASSERT_TRUE(device.trouble());
  EXPECT_EQ(describe_printer_trouble(*device.trouble()),
            "clacker: printer " + printer +
                ": out of paper: the virtual printer's disk is full, 263 bytes not taken; make "
                "room on the paper file's disk");
  channel.close_printer();
  kill(pid_, SIGTERM);
  EXPECT_EQ(wait_for_exit(), 0) << errors();

  std::string expected = "before the disk filled\r\n";
  for (int n = 0; n < run.printed; ++n) {
    for (int row = 0; row < 3; ++row) expected += std::string(80, 'x') + "\r\n";
    expected += std::string(15, 'x') + "\r\n";
  }
  EXPECT_EQ(read_file(on_disk), expected) << "each line taken, whole, and none of the refused one";
  EXPECT_NE(errors().find("clacker-paper: " + on_disk +
                          ": the disk is full: every byte received is in it, up to the end of "
                          "line " +
                          std::to_string(1 + 4 * run.printed) + "; no more was taken\n"),
            std::string::npos)
      << errors();
}

// A FIFO whose reader has gone takes nothing more: the typewriter's next line ends with the
// printer's fault, and the end says what did not reach the FIFO, not that a disk is full.
TEST_F(PaperTool, AFifoWhoseReaderHasGoneIsAFault) {
  const std::string fifo = directory_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  start({"--no-pdf", "--path-file", path_file, fifo});
  const std::string printer = wait_for_path();
  ASSERT_FALSE(printer.empty());

  LinuxPrinterDevice device(PrinterDeviceOptions{printer, {}, false});
  console::PrinterChannel channel(device);
  channel.reset_channel();
  channel.print_line(console::ByteString("read"));
  std::string got;
  const auto give_up = std::chrono::steady_clock::now() + kPatience;
  while (got.size() < 6 && std::chrono::steady_clock::now() < give_up) {
    char buffer[64];
    const ssize_t n = read(reader, buffer, sizeof buffer);
    if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    if (n <= 0) std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(got, "read\r\n");
  close(reader);

  const PrintedUntilRefused run = print_until_refused(channel, console::ByteString("lost"));
  EXPECT_EQ(run.error, 25) << "Device fault";
  ASSERT_TRUE(device.trouble());
  EXPECT_EQ(describe_printer_trouble(*device.trouble()),
            "clacker: printer " + printer +
                ": the virtual printer cannot write its paper file, 6 bytes not taken; "
                "clacker-paper says why");
  channel.close_printer();
  kill(pid_, SIGTERM);
  EXPECT_EQ(wait_for_exit(), 1) << "bytes are missing";
  const std::string lost_lines =
      run.printed == 1 ? "of line 2" : "of lines 2 to " + std::to_string(1 + run.printed);
  EXPECT_NE(errors().find("clacker-paper: " + fifo +
                          ": its reader has gone: " + std::to_string(6 * run.printed) + " bytes " +
                          lost_lines + " did not reach it\n"),
            std::string::npos)
      << errors();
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
