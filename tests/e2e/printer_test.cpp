// What the whole program sends to a printer, byte for byte, over a pseudo-terminal and over a
// network printer's TCP connection, and how a printer that cannot take the first line ends it.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "harness/files.hpp"
#include "harness/printer_report.hpp"
#include "harness/program_paths.hpp"
#include "harness/pty_printer.hpp"
#include "harness/session.hpp"
#include "harness/system_error.hpp"
#include "harness/tcp_printer.hpp"
#include "harness/typewriter.hpp"
#include "harness/typing_lines.hpp"
#include "harness/typing_scratch_directory.hpp"

namespace e2e {
namespace {

std::string lpt1_of(const PtyPrinter& printer) {
  return printer.path();
}
std::string lpt1_of(const TcpPrinter& printer) {
  return printer.address();
}

struct WireCase {
  std::string typed;
  std::string sent;    // the bytes on the wire for this line
  std::string row_13;  // the next cycle's previous line in columns 1 to 78, trimmed
};

const std::string x80(80, 'x');
const std::string x78(78, 'x');
std::string repeated(std::string_view text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}
const std::string e81 = repeated("é", 81);
const std::string e78 = repeated("é", 78);

// Lines typed one after another in one session.
const std::vector<WireCase> wire_cases = {
    {"", "\r\n", " previous line was blank"},
    {"abc", "abc\r\n", "abc"},
    // The break after the 80th character, then the line end: an empty line follows on paper.
    {x80, x80 + "\r\n\r\n", x78},
    {x80 + "x", x80 + "\r\nx\r\n", x78},
    // Typed as code page 437's 130, which counts as printable like any byte from 127 on.
    {e81, std::string(80, '\x82') + "\r\n\x82\r\n", e78},
    // The line editor turns Tab into spaces up to the next tab stop of the line, so no tab byte
    // ever reaches the printer from the keyboard.
    {"a\tb", "a       b\r\n", "a       b"},
};

template <typename Printer>
class BytesOnTheWire : public testing::Test {};

using Printers = testing::Types<PtyPrinter, TcpPrinter>;
TYPED_TEST_SUITE(BytesOnTheWire, Printers);

TYPED_TEST(BytesOnTheWire, EveryLineAsItsBytesThenTheLineEndAndNothingAtStartOrEnd) {
  TypeParam printer;
  Session session(clacker().set("LPT1", lpt1_of(printer)));
  ASSERT_TRUE(pass_opening_screen(session));
  EXPECT_EQ(printer.bytes(), "") << "nothing before the first line";

  std::string sent;
  for (const WireCase& line : wire_cases) {
    SCOPED_TRACE("typed \"" + printable(line.typed) + "\"");
    sent += line.sent;
    ASSERT_TRUE(type_line(session, printer.received(), line.typed, sent.size(), line.row_13));
    EXPECT_EQ(printable(printer.bytes()), printable(sent));
  }
  EXPECT_EQ(end_typing(session), ExitStatus::exited(0));
  EXPECT_EQ(printable(printer.bytes()), printable(sent)) << "nothing after the last line";
}

TEST(PrinterUnused, ARunThatPrintsNothingNeverOpensThePrinter) {
  // Opening this one would fail; a run without a line must end as if there were a printer.
  Session session(clacker().set("LPT1", "/nonexistent"));
  ASSERT_TRUE(pass_opening_screen(session));
  EXPECT_EQ(end_typing(session), ExitStatus::exited(0));
  EXPECT_TRUE(session.screen().blank()) << session.screen().dump();
}

// A loopback port on which nothing listens: bound by the system's choice, then given up.
// What a failure case may set up for its LPT1: a printer to stop, a file in a directory of its
// own.
struct FailureSetting {
  PtyPrinter printer;
  ScratchDirectory directory;
};

struct FailureCase {
  const char* name;
  std::function<std::string(FailureSetting&)> lpt1;
  const char* message;
  const char* after_end;  // what standard error says once the terminal is given back
};

void PrintTo(const FailureCase& failure, std::ostream* out) {
  *out << failure.name;
}

class PrinterFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(PrinterFailure, FirstLineEndsWithTheReportAndAKeyEndsWithStatus0) {
  FailureSetting setting;
  Session session(clacker().set("LPT1", GetParam().lpt1(setting)));
  ASSERT_TRUE(pass_opening_screen(session));
  session.send("hello\r");
  EXPECT_TRUE(expect_report_then_end(session, GetParam().message, line_failure_report_row,
                                     GetParam().after_end));
  EXPECT_EQ(session.screen().row_text_trimmed(14), "hello");
  // Neither a file that stood in for the printer nor the stopped printer got a byte.
  for (const auto& entry : std::filesystem::directory_iterator(setting.directory.path())) {
    EXPECT_EQ(std::filesystem::file_size(entry.path()), 0u) << entry.path();
  }
  setting.printer.resume();
  EXPECT_EQ(printable(setting.printer.bytes()), "");
}

INSTANTIATE_TEST_SUITE_P(
    Devices, PrinterFailure,
    testing::Values(
        FailureCase{"MissingPath", [](FailureSetting&) { return std::string("/nonexistent"); },
                    "Device unavailable",
                    R"(clacker: printer /nonexistent: no such device; is the printer )"
                    R"(on and plugged in\? \(LPT1=/nonexistent\))"},
        FailureCase{"RegularFile",
                    [](FailureSetting& setting) {
                      const std::string path = setting.directory.path() / "printer";
                      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                      if (fd < 0) throw_system_error("open " + path);
                      close(fd);
                      return path;
                    },
                    "Device unavailable",
                    R"(clacker: printer /.*/printer: not a character device; to )"
                    R"(print into a file, use LPT1=file:PATH)"},
        FailureCase{"RefusedConnection",
                    [](FailureSetting&) {
                      return "socket://127.0.0.1:" + std::to_string(unused_loopback_port());
                    },
                    "Device unavailable",
                    R"(clacker: printer socket://127.0.0.1:[0-9]+: connection refused; )"
                    R"(is the printer on, and does it take raw print jobs on that port\?)"},
        FailureCase{"StoppedPrinter",
                    [](FailureSetting& setting) {
                      setting.printer.stop();
                      return setting.printer.path() + "?timeout=1";
                    },
                    "Device timeout",
                    R"(clacker: printer /dev/pts/[0-9]+: took nothing for 1 s \(device )"
                    R"(timeout\), 7 bytes not taken; is it on-line, with paper and no jam\?)"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// Types a line of 255 letters and then "=" until the program stops taking lines: true once the
// key prompt of a report is up, false (with a test failure) after `most` lines.
bool repeat_until_report(Session& session, int most, int& lines_printed) {
  const std::string line(255, 'x');
  // Keys typed while a cycle is still being drawn are thrown away: type once it waits, and Enter
  // once the whole line shows.
  if (!session.wait_until_reading()) return false;
  session.send(line);
  if (!session.wait_until(
          [&](const Terminal& screen) { return screen.wrapped_text(14, 17, 80).starts_with(line); },
          "the typed line")) {
    return false;
  }
  session.send("\r");
  for (lines_printed = 0; lines_printed < most; ++lines_printed) {
    // The next cycle shows the line above an empty input row; a stalled printer, the report.
    if (!session.wait_until(
            [&](const Terminal& screen) {
              return screen.contains(std::string(key_prompt)) ||
                     (waiting_for_line(screen) && screen.row_text(14, 78) == std::string(78, ' ') &&
                      screen.row_text(13, 78) == line.substr(0, 78));
            },
            "the next cycle or the report", std::chrono::seconds(30))) {
      return false;
    }
    if (session.screen().contains(std::string(key_prompt))) return true;
    if (!session.wait_until_reading()) return false;
    session.send("=");
    if (!session.wait_until(
            [](const Terminal& screen) { return screen.row_text_trimmed(14).starts_with("="); },
            "the \"=\" typed")) {
      return false;
    }
    session.send("\r");
  }
  ADD_FAILURE() << "still printing after " << most << " lines\n" << session.describe();
  return false;
}

struct StalledCase {
  const char* name;
  TcpPrinterOptions options;
};

void PrintTo(const StalledCase& stalled, std::ostream* out) {
  *out << stalled.name;
}

class StalledNetworkPrinter : public testing::TestWithParam<StalledCase> {};

// A printer that stops taking bytes, with little memory to hold them, is reported as not ready
// within its time-out: only what its buffer holds is ever shown as printed, and what it did not
// take is said on standard error after the end.
TEST_P(StalledNetworkPrinter, IsReportedAsNotReadyWithinItsTimeOut) {
  TcpPrinter printer(GetParam().options);
  Session session(clacker().set("LPT1", printer.address() + "?timeout=1"));
  ASSERT_TRUE(pass_opening_screen(session));
  int lines_printed = 0;
  ASSERT_TRUE(repeat_until_report(session, 200, lines_printed));
  EXPECT_TRUE(expect_report_then_end(
      session, "Device timeout", line_failure_report_row,
      R"(clacker: printer socket://127.0.0.1:[0-9]+: took nothing for 1 s \(device timeout\), )"
      R"([0-9]+ bytes not taken; is it on-line, with paper and no jam\?)"));
  EXPECT_LT(lines_printed, 200);
}

INSTANTIATE_TEST_SUITE_P(
    Printers, StalledNetworkPrinter,
    testing::Values(StalledCase{"NeverReads", {std::nullopt, 0, 2048}},
                    StalledCase{"StopsAfterSomeBytes", {std::nullopt, 3000, 2048}}),
    [](const testing::TestParamInfo<StalledCase>& info) { return std::string(info.param.name); });

TEST(StalledPtyPrinter, IsReportedAsNotReadyOnceItsBufferIsFull) {
  PtyPrinter printer;
  Session session(clacker().set("LPT1", printer.path() + "?timeout=1"));
  ASSERT_TRUE(pass_opening_screen(session));
  printer.stop_reading();
  int lines_printed = 0;
  // The pseudo-terminal holds some 20 KiB of its own before it refuses more.
  ASSERT_TRUE(repeat_until_report(session, 400, lines_printed));
  EXPECT_TRUE(expect_report_then_end(session, "Device timeout", line_failure_report_row,
                                     R"(clacker: printer /dev/pts/[0-9]+: took nothing .*)"));
}

// A printer that is switched off while it holds a line it has not acknowledged fails that line,
// not the next one.
TEST(DroppedNetworkPrinter, ALineTheConnectionDropsInFails) {
  TcpPrinter printer(TcpPrinterOptions{std::nullopt, 1000, 2048});
  Session session(clacker().set("LPT1", printer.address() + "?timeout=86400"));
  ASSERT_TRUE(pass_opening_screen(session));
  // Until its small buffer is full the printer's kernel takes each line; then one waits for it.
  ASSERT_TRUE(type_until_a_line_waits(session, printer, 1000));
  printer.reset();
  EXPECT_TRUE(expect_report_then_end(session, "Device I/O error", line_failure_report_row,
                                     R"(clacker: printer socket://.*: the printer dropped the )"
                                     R"(connection.*)"));
}

TEST(PrinterForms, FileAndParallelForms) {
  ScratchDirectory directory;
  const std::string paper = directory.path() / "paper.txt";
  // Two runs, the file named both ways.
  for (const auto& [lpt1, line] :
       {std::pair{"file:" + paper, "first"}, std::pair{"file://" + paper, "second"}}) {
    Session session(clacker().set("LPT1", lpt1));
    ASSERT_TRUE(pass_opening_screen(session));
    session.send(std::string(line) + "\r");
    ASSERT_TRUE(session.wait_until(
        [&](const Terminal& screen) {
          return waiting_for_line(screen) && screen.row_text_trimmed(13) == line;
        },
        "the line printed"));
    EXPECT_EQ(end_typing(session), ExitStatus::exited(0));
  }
  std::ifstream file(paper, std::ios::binary);
  const std::string contents((std::istreambuf_iterator<char>(file)), {});
  EXPECT_EQ(printable(contents), printable("first\r\nsecond\r\n")) << "appended, never replaced";

  PtyPrinter printer;
  Session session(clacker().set("LPT1", "parallel:" + printer.path()));
  ASSERT_TRUE(pass_opening_screen(session));
  ASSERT_TRUE(type_line(session, printer.received(), "abc", 5, "abc"));
  EXPECT_EQ(end_typing(session), ExitStatus::exited(0));
  EXPECT_EQ(printable(printer.bytes()), printable("abc\r\n"));
}

// A printer set to another code page gets the same characters in its own codes, one byte each,
// what it lacks as "?" (said after the end), and with eject=end a form feed after the last line.
TEST(PrinterForms, CodePageAndEjectAtTheEnd) {
  ScratchDirectory directory;
  const std::string paper = directory.path() / "paper.txt";
  Session session(clacker().set("LPT1", "file:" + paper + "?charset=latin1&eject=end"));
  ASSERT_TRUE(pass_opening_screen(session));
  session.send("café £5 ╔═\r");
  ASSERT_TRUE(session.wait_until(
      [&](const Terminal& screen) {
        return waiting_for_line(screen) && screen.row_text_trimmed(13) == "café £5 ╔═";
      },
      "the line printed"));
  EXPECT_EQ(end_typing(session), ExitStatus::exited(0));
  // The line is longer than a row; its start is what matters here.
  EXPECT_TRUE(session.screen().contains("clacker: 2 characters that latin1 lacks went to the"))
      << session.describe();
  std::ifstream file(paper, std::ios::binary);
  const std::string contents((std::istreambuf_iterator<char>(file)), {});
  EXPECT_EQ(printable(contents), printable("caf\xe9 \xa3"
                                           "5 ??\r\n\f"));
}

// The virtual printer started as a background printer: it prints the paper file until it is
// stopped, and names its pseudo-terminal in a file of its own.
class BackgroundPaper {
 public:
  explicit BackgroundPaper(const std::filesystem::path& directory)
      : paper_(directory / "paper.txt"), path_file_(directory / "printer-path") {
    pid_ = fork();
    if (pid_ == 0) {
      const int null_device = open("/dev/null", O_RDWR | O_CLOEXEC);
      dup2(null_device, STDOUT_FILENO);
      dup2(null_device, STDERR_FILENO);
      execl(clacker_paper_program.c_str(), clacker_paper_program.c_str(), "--no-pdf", "--path-file",
            path_file_.c_str(), paper_.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int waited = 0; waited < 10000 && path_.empty(); waited += 5) {
      usleep(5000);
      path_ = read_file(path_file_);
      while (!path_.empty() && path_.back() == '\n') path_.pop_back();
    }
  }
  ~BackgroundPaper() { stop(); }
  BackgroundPaper(const BackgroundPaper&) = delete;
  BackgroundPaper& operator=(const BackgroundPaper&) = delete;

  const std::string& path() const { return path_; }
  // Ends it as its message says to; what it took is then all in the paper file.
  std::string stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    return read_file(paper_);
  }

 private:
  std::filesystem::path paper_;
  std::filesystem::path path_file_;
  pid_t pid_ = -1;
  std::string path_;
};

// Shows `line` as printed last, once the next cycle waits.
bool print_shown(Session& session, const std::string& line) {
  session.send(line + "\r");
  return session.wait_until(
      [&](const Terminal& screen) {
        return waiting_for_line(screen) && screen.row_text_trimmed(13) == line;
      },
      "the line shown as printed: " + line);
}

// Two typewriters on one virtual printer: the second is refused at its first line, the first
// prints on, and the paper holds each of the first one's lines whole and nothing of the second's.
TEST(OnePrinterOneTypewriter, ASecondTypewriterOnTheSamePrinterIsRefused) {
  ScratchDirectory directory;
  BackgroundPaper paper(directory.path());
  ASSERT_FALSE(paper.path().empty()) << "clacker-paper named no printer";

  Session first(clacker().set("LPT1", paper.path()));
  ASSERT_TRUE(pass_opening_screen(first));
  ASSERT_TRUE(print_shown(first, "the first typewriter's line"));

  Session second(clacker().set("LPT1", paper.path()));
  ASSERT_TRUE(pass_opening_screen(second));
  second.send("the second typewriter's line\r");
  EXPECT_TRUE(expect_report_then_end(
      second, "Device unavailable", line_failure_report_row,
      "clacker: printer " + paper.path() + R"(: in use by another program \(process )" +
          std::to_string(first.pid()) +
          R"(, clacker\); one typewriter prints on a printer at a time)"));

  ASSERT_TRUE(print_shown(first, "and its next line"));
  EXPECT_EQ(end_typing(first), ExitStatus::exited(0));
  // Free again once the first has ended.
  Session third(clacker().set("LPT1", paper.path()));
  ASSERT_TRUE(pass_opening_screen(third));
  ASSERT_TRUE(print_shown(third, "a later typewriter"));
  EXPECT_EQ(end_typing(third), ExitStatus::exited(0));

  EXPECT_EQ(
      printable(paper.stop()),
      printable("the first typewriter's line\r\nand its next line\r\na later typewriter\r\n"));
}

// The terminal a program runs in, as the system names it.
std::string terminal_of(pid_t pid) {
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/0").string();
}

// LPT1 naming a shell's window (a pseudo-terminal that is a session's controlling terminal) is
// refused at start: not one byte reaches that window.
TEST(NeverSomebodysTerminal, AShellsTerminalAsLpt1IsRefusedAtStart) {
  Session shell(SessionOptions({"/bin/sh"}).set("PS1", "$ "));
  ASSERT_TRUE(shell.wait_for_text("$"));
  const std::string window = terminal_of(shell.pid());
  ASSERT_TRUE(window.starts_with("/dev/pts/")) << window;
  const std::size_t shown_before = shell.output().size();

  Session session(clacker().set("LPT1", window));
  const ExitStatus status = session.wait_exit();
  EXPECT_EQ(status.kind, ExitStatus::Kind::exited) << status;
  EXPECT_NE(session.output().find("LPT1=" + window + " is a terminal in use, not a printer (the " +
                                  "terminal of process " + std::to_string(shell.pid()) + ", sh)"),
            std::string::npos)
      << session.describe();
  EXPECT_FALSE(session.screen().contains("Clacker!")) << "the opening screen never shows";
  EXPECT_EQ(session.modes_now(), session.modes_before());
  shell.send("echo still here\r");
  ASSERT_TRUE(shell.wait_for_text("still here"));
  EXPECT_EQ(shell.output().substr(shown_before).find("Clacker"), std::string::npos);
  EXPECT_EQ(shell.output().substr(shown_before).find("\x1b[2J"), std::string::npos);
}

struct RefusedName {
  const char* value;
  const char* shown;  // the start of the refusal
};

class RefusedPrinterName : public testing::TestWithParam<RefusedName> {};

// A printer name that can never work ends the program at start, before the screen is taken over,
// with the value and the forms that work.
TEST_P(RefusedPrinterName, IsAStartUpFailure) {
  Session session(clacker().set("LPT1", GetParam().value));
  EXPECT_EQ(session.wait_exit(), ExitStatus::exited(1));
  const Terminal& screen = session.screen();
  EXPECT_EQ(screen.wrapped_text(1, 3).rfind(std::string("clacker: ") + GetParam().shown, 0), 0u)
      << session.describe();
  EXPECT_FALSE(screen.contains("Clacker!")) << "the opening screen never shows";
  EXPECT_EQ(session.modes_now(), session.modes_before());
}

INSTANTIATE_TEST_SUITE_P(
    Values, RefusedPrinterName,
    testing::Values(
        RefusedName{"", "LPT1= names no printer (it is empty). Use a device such as"},
        RefusedName{"socket://", "LPT1=socket:// names no printer (no host)"},
        RefusedName{"socket://host:99999",
                    "LPT1=socket://host:99999 names no printer (the port must be 1 to 65535)"},
        RefusedName{"socket://::1", "LPT1=socket://::1 names no printer (an IPv6 address goes"},
        RefusedName{"/dev/lp0?timeout=0", "LPT1=/dev/lp0?timeout=0 names no printer (the timeout"},
        RefusedName{"lp0", "LPT1=lp0 names no printer (a path must start with /)"},
        RefusedName{"usb://EPSON/LX-350",
                    "LPT1=usb://EPSON/LX-350 names a queue of the printing system, not a device"},
        RefusedName{"ipp://printer.local/ipp/print",
                    "LPT1=ipp://printer.local/ipp/print names a queue of the printing system"}),
    [](const testing::TestParamInfo<RefusedName>& info) {
      return "Case" + std::to_string(info.index);
    });

}  // namespace
}  // namespace e2e
