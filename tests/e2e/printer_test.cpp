// What the whole program sends to a printer, byte for byte, over a pseudo-terminal and over a
// network printer's TCP connection, and how a printer that cannot take the first line ends it.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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
int closed_port() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw_system_error("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw_system_error("bind");
  }
  close(fd);
  return ntohs(address.sin_port);
}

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
  EXPECT_TRUE(expect_report_then_end(session, GetParam().message));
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
    testing::Values(FailureCase{"MissingPath",
                                [](FailureSetting&) { return std::string("/nonexistent"); },
                                "Device unavailable"},
                    FailureCase{"RegularFile",
                                [](FailureSetting& setting) {
                                  const std::string path = setting.directory.path() / "printer";
                                  const int fd =
                                      open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                                  if (fd < 0) throw_system_error("open " + path);
                                  close(fd);
                                  return path;
                                },
                                "Device unavailable"},
                    FailureCase{"RefusedConnection",
                                [](FailureSetting&) {
                                  return "socket://127.0.0.1:" + std::to_string(closed_port());
                                },
                                "Device unavailable"},
                    FailureCase{"StoppedPrinter",
                                [](FailureSetting& setting) {
                                  setting.printer.stop();
                                  return setting.printer.path() + "?timeout=1";
                                },
                                "Device timeout"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
