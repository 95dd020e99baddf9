/*
 * Sends text through a PrinterChannel to a fake device and checks the exact bytes, the column
 * count and the calls the device receives. A printed line is announced with its length, written
 * one byte at a time with breaks at 80 columns, closed with a carriage return and line feed, and
 * then waited for. The device is opened by the first byte and closed by close_printer. The failure
 * tests make the fake refuse an open, a write or a wait, and check both the resulting error number
 * and how much had been sent by then.
 */
#include "console/printer_channel.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ending.hpp"
#include "fake_printer_device.hpp"
#include "frame/program_end.hpp"

namespace clacker::console {
namespace {

using Bytes = std::vector<std::uint8_t>;
using fakes::FakePrinterDevice;

// The parentheses matter: with braces, Bytes would be a list of two elements instead of count
// copies of byte.
Bytes repeat(std::size_t count, std::uint8_t byte) {
  return Bytes(count, byte);
}

// Lets an expected byte stream be written piece by piece, with text, breaks and line ends in the
// order they are sent.
Bytes join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class PrinterChannelTest : public ::testing::Test {
 protected:
  // Gives each test the start values, width 80 and column 0, before its first byte.
  PrinterChannelTest() { channel.reset_channel(); }

  void print(std::string_view text) { channel.print_line(ByteString(text)); }

  // Declared before the channel, which is built over it: members are constructed in this order and
  // destroyed in reverse.
  FakePrinterDevice device;
  PrinterChannel channel{device};
};

const Bytes kLineEnd{13, 10};
const Bytes kX80 = repeat(80, 'x');

struct WireCase {
  const char* name;
  std::string text;
  // Everything the device should receive, including the line end that print_line adds after the
  // text.
  Bytes wire;
};

TEST_F(PrinterChannelTest, BytesOnTheWireOneWriteEach) {
  // A break is sent right after the 80th printable byte, even if nothing follows, so 80 x end in
  // two line ends: the break and the line's own. 255 x are three full rows of 80 and a rest of 15.
  const std::vector<WireCase> cases{
      {"empty", "", kLineEnd},
      {"abc", "abc", {97, 98, 99, 13, 10}},
      {"80 x: break then line end", std::string(80, 'x'), join({kX80, kLineEnd, kLineEnd})},
      {"81 x", std::string(81, 'x'), join({kX80, kLineEnd, {120}, kLineEnd})},
      {"160 x", std::string(160, 'x'), join({kX80, kLineEnd, kX80, kLineEnd, kLineEnd})},
      {"255 x", std::string(255, 'x'),
       join({kX80, kLineEnd, kX80, kLineEnd, kX80, kLineEnd, repeat(15, 'x'), kLineEnd})},
      {"tab passes unexpanded", "a\tb", {97, 9, 98, 13, 10}},
      {"carriage return gets its line feed", "a\rb", {97, 13, 10, 98, 13, 10}},
      {"line feed alone", "a\nb", {97, 10, 98, 13, 10}},
      {"form feed passes", "a\fb", {97, 12, 98, 13, 10}},
  };
  for (const WireCase& c : cases) {
    // A new fake for each case starts the write count and the announced lengths from nothing, so
    // both can be compared with this one line.
    FakePrinterDevice fresh;
    PrinterChannel line_channel{fresh};
    line_channel.reset_channel();
    line_channel.print_line(ByteString(c.text));
    EXPECT_EQ(fresh.bytes, c.wire) << c.name;
    // As many writes as bytes means that no two bytes were joined into one write.
    EXPECT_EQ(fresh.write_calls, c.wire.size()) << c.name;
    EXPECT_EQ(line_channel.state().printer_column, 0) << c.name;
    // The device is told the line's length before its first byte, for a count after a failure.
    EXPECT_EQ(fresh.announced_lines, std::vector<std::size_t>{c.wire.size()}) << c.name;
  }
}

TEST_F(PrinterChannelTest, ControlBytesDoNotCountTowardsTheWidth) {
  // 80 printable bytes with tabs, line feeds and a NUL between them break only after the 80th.
  std::string text = std::string(40, 'x') + "\t\n" + std::string(1, '\0') + std::string(40, 'x');
  // The NUL had to be added as a string of its own, because a literal converted to std::string
  // ends at its first NUL.
  print(text);
  const Bytes expected = join({repeat(40, 'x'), {9, 10, 0}, repeat(40, 'x'), kLineEnd, kLineEnd});
  EXPECT_EQ(device.bytes, expected);
}

TEST_F(PrinterChannelTest, HighBytesAndDeleteArePrintable) {
  std::string text;
  // The counter is an int because an eight-bit one would wrap from 255 to 0 and the loop would not
  // end.
  for (int code = 127; code <= 255; ++code) text.push_back(static_cast<char>(code));
  print(text);  // 129 printable bytes: a break after the 80th
  // Two of the four extra bytes are the break and two the line end.
  ASSERT_EQ(device.bytes.size(), 129u + 4u);
  EXPECT_EQ(device.bytes[79], 127 + 79);
  EXPECT_EQ(Bytes(device.bytes.begin() + 80, device.bytes.begin() + 82), kLineEnd);
  // The break takes positions 80 and 81, so the 81st printable byte, code 207, is found at 82.
  EXPECT_EQ(device.bytes[82], 127 + 80);
}

TEST_F(PrinterChannelTest, BackspaceCountsOneBackButNotBelowZero) {
  channel.send_printer_byte(8);
  EXPECT_EQ(channel.state().printer_column, 0);
  for (char c : std::string("abc")) channel.send_printer_byte(static_cast<std::uint8_t>(c));
  channel.send_printer_byte(8);
  EXPECT_EQ(channel.state().printer_column, 2);
  // 78 more printable bytes reach the width only now, one later than without the backspace.
  for (int i = 0; i < 77; ++i) channel.send_printer_byte('x');
  // The backspace left the column at 2, and 77 more bytes bring it to 79, still one short of a
  // break.
  EXPECT_EQ(channel.state().printer_column, 79);
  channel.send_printer_byte('x');
  EXPECT_EQ(channel.state().printer_column, 0);
  EXPECT_EQ(Bytes(device.bytes.end() - 3, device.bytes.end()), (Bytes{'x', 13, 10}));
}

TEST_F(PrinterChannelTest, BreakFollowsTheEightiethByteAtOnce) {
  for (int i = 0; i < 80; ++i) channel.send_printer_byte('x');
  EXPECT_EQ(device.bytes, join({kX80, kLineEnd}));
  EXPECT_EQ(channel.state().printer_column, 0);
}

TEST_F(PrinterChannelTest, TextThatDoesNotFitStartsOnAFreshLine) {
  struct FitCase {
    std::size_t column;
    std::size_t length;
    bool fresh_line;
  };
  // A text fits if column plus length is at most 80: 5 + 75 fits and 5 + 76 does not. An empty
  // text fits too, so only its line end is sent.
  const std::vector<FitCase> cases{
      {5, 75, false}, {5, 76, true}, {79, 1, false}, {79, 2, true}, {1, 0, false},
  };
  for (const FitCase& c : cases) {
    FakePrinterDevice fresh;
    PrinterChannel line_channel{fresh};
    line_channel.reset_channel();
    // These bytes bypass print_line, so they move the column without a line end and without
    // announcing a length.
    for (std::size_t i = 0; i < c.column; ++i) line_channel.send_printer_byte('-');
    line_channel.print_line(ByteString(std::string(c.length, 'x')));
    const Bytes head = repeat(c.column, '-');
    const Bytes lead_in = c.fresh_line ? kLineEnd : Bytes{};
    Bytes body = repeat(c.length, 'x');
    // Without a fresh line, a text that exactly fills the line is broken after its last byte.
    if (!c.fresh_line && c.column + c.length == 80) body = join({body, kLineEnd});
    if (c.fresh_line && c.length == 80) body = join({body, kLineEnd});
    EXPECT_EQ(fresh.bytes, join({head, lead_in, body, kLineEnd}))
        << "column " << c.column << " length " << c.length;
    // The line end sent to reach a fresh line belongs to the announced length: 76 bytes from
    // column 5 give 2 + 76 + 2 = 80. The dashes before it are not counted.
    EXPECT_EQ(fresh.announced_lines,
              std::vector<std::size_t>{lead_in.size() + body.size() + kLineEnd.size()})
        << "column " << c.column << " length " << c.length;
  }
}

TEST_F(PrinterChannelTest, LongTextNeverFitsOnAStartedLine) {
  channel.send_printer_byte('-');
  // 256 would be 0 if it were held in eight bits, and would then seem to fit after column 1. The
  // line end straight after the dash shows that the full length is compared.
  print(std::string(256, 'x'));
  EXPECT_EQ(Bytes(device.bytes.begin(), device.bytes.begin() + 3), (Bytes{'-', 13, 10}));
}

TEST_F(PrinterChannelTest, DeviceOpensAtTheFirstByteOnlyAndOnce) {
  EXPECT_EQ(device.open_calls, 0);
  channel.reset_channel();
  EXPECT_EQ(device.open_calls, 0);
  // Even an empty line sends a byte, the carriage return of its line end, so it is enough to open
  // the device.
  print("");
  EXPECT_EQ(device.open_calls, 1);
  EXPECT_EQ(device.query_calls, 1);
  EXPECT_TRUE(channel.state().printer_opened);
  print("abc");
  print("def");
  EXPECT_EQ(device.open_calls, 1);
}

TEST_F(PrinterChannelTest, CloseSendsNothingAndClosesOnlyAnOpenedDevice) {
  // Nothing has been opened yet, so the device must not see a close call.
  channel.close_printer();
  EXPECT_EQ(device.close_calls, 0);
  print("abc");
  const Bytes sent = device.bytes;
  channel.close_printer();
  // The second close finds the channel already marked as not opened and does not reach the device
  // again.
  channel.close_printer();
  EXPECT_EQ(device.close_calls, 1);
  EXPECT_FALSE(channel.state().printer_opened);
  EXPECT_EQ(device.bytes, sent);
}

TEST_F(PrinterChannelTest, FailedOpenRaisesItsErrorBeforeAnyByte) {
  const std::vector<std::pair<PrinterFailure, int>> cases{
      {PrinterFailure::unavailable, 68},
      {PrinterFailure::write_protected, 70},
      {PrinterFailure::not_ready, 24},
      {PrinterFailure::other, 57},
  };
  for (const auto& [failure, error] : cases) {
    FakePrinterDevice fresh;
    fresh.open_failure = failure;
    PrinterChannel line_channel{fresh};
    line_channel.reset_channel();
    EXPECT_EQ(fakes::error_number_of([&] { line_channel.print_line(ByteString("abc")); }), error);
    // The open comes before any write, so its failure leaves nothing on paper and the channel
    // still counts as closed.
    EXPECT_EQ(fresh.write_calls, 0u);
    EXPECT_FALSE(line_channel.state().printer_opened);
  }
}

TEST_F(PrinterChannelTest, OpenedDeviceThatIsNoPrinterIsClosedWithError68) {
  struct OpenCase {
    const char* name;
    // In order: whether it is a character device, whether it is a network printer, and the failure
    // met when setting raw mode.
    PrinterDeviceQuery query;
    bool port_present;
    // 0 means that printing succeeds and no error is raised.
    int error;
  };
  // A missing port matters only when the query does not report a network printer. A refused raw
  // mode gives the error of its own failure, here 70, but the device is closed just the same.
  const std::vector<OpenCase> cases{
      {"not a character device", {false, false, PrinterFailure::none}, true, 68},
      {"no port and no network printer", {true, false, PrinterFailure::none}, false, 68},
      {"raw mode refused", {true, false, PrinterFailure::write_protected}, true, 70},
      {"network printer needs no port", {true, true, PrinterFailure::none}, false, 0},
  };
  for (const OpenCase& c : cases) {
    FakePrinterDevice fresh;
    fresh.query = c.query;
    fresh.port_present = c.port_present;
    PrinterChannel line_channel{fresh};
    line_channel.reset_channel();
    EXPECT_EQ(fakes::error_number_of([&] { line_channel.print_line(ByteString("abc")); }), c.error)
        << c.name;
    if (c.error != 0) {
      EXPECT_EQ(fresh.write_calls, 0u) << c.name;
      EXPECT_EQ(fresh.close_calls, 1) << c.name;
      EXPECT_FALSE(line_channel.state().printer_opened) << c.name;
    } else {
      EXPECT_EQ(fresh.bytes, (Bytes{97, 98, 99, 13, 10})) << c.name;
    }
  }
}

TEST_F(PrinterChannelTest, WriteFailureStopsAtThatByteAndKeepsWhatWasSent) {
  const std::vector<std::pair<PrinterFailure, int>> cases{
      {PrinterFailure::not_ready, 24},       {PrinterFailure::out_of_paper, 27},
      {PrinterFailure::write_fault, 25},     {PrinterFailure::unavailable, 68},
      {PrinterFailure::write_protected, 70}, {PrinterFailure::other, 57},
  };
  for (const auto& [failure, error] : cases) {
    FakePrinterDevice fresh;
    // The third write is counted but its byte is not recorded, which leaves 'a' and 'b' as sent,
    // with three write calls.
    fresh.fail_on_write = 3;
    fresh.write_failure = failure;
    PrinterChannel line_channel{fresh};
    line_channel.reset_channel();
    EXPECT_EQ(fakes::error_number_of([&] { line_channel.print_line(ByteString("abcdef")); }),
              error);
    EXPECT_EQ(fresh.bytes, (Bytes{'a', 'b'}));
    EXPECT_EQ(fresh.write_calls, 3u);
    // The device stays open for the close list to close.
    EXPECT_TRUE(line_channel.state().printer_opened);
    line_channel.close_printer();
    EXPECT_EQ(fresh.close_calls, 1);
  }
}

TEST_F(PrinterChannelTest, FailureOnTheLineFeedAfterACarriageReturn) {
  device.fail_on_write = 5;  // a, b, c, 13, then the 10
  device.write_failure = PrinterFailure::out_of_paper;
  EXPECT_EQ(fakes::error_number_of([&] { print("abc"); }), 27);
  // The carriage return and its line feed are separate writes, so the 13 is already out when the
  // 10 fails.
  EXPECT_EQ(device.bytes, (Bytes{97, 98, 99, 13}));
}

TEST_F(PrinterChannelTest, ALineCountsAsPrintedOnlyOnceTheDeviceHasTakenItAll) {
  print("abc");
  print(std::string(81, 'x'));
  // Once per line, after its line end, never between its bytes or after a break.
  EXPECT_EQ(device.bytes_at_waits, (std::vector<std::size_t>{5, 5 + 85}));

  FakePrinterDevice fresh;
  fresh.fail_on_wait = 2;
  PrinterChannel line_channel{fresh};
  line_channel.reset_channel();
  line_channel.print_line(ByteString("one"));
  // All ten bytes are out by the time the second wait fails, yet the call still ends in an error:
  // sending a line is not enough to count it as printed.
  EXPECT_EQ(fakes::error_number_of([&] { line_channel.print_line(ByteString("two")); }), 24);
  EXPECT_EQ(fresh.bytes, (Bytes{'o', 'n', 'e', 13, 10, 't', 'w', 'o', 13, 10}));
}

TEST_F(PrinterChannelTest, ResetBringsBackTheStartValues) {
  // Sending a byte first moves the column to 1 and opens the device, so there are values for the
  // reset to bring back.
  channel.send_printer_byte('x');
  channel.reset_channel();
  EXPECT_EQ(channel.state().printer_width, 80);
  EXPECT_EQ(channel.state().printer_column, 0);
  EXPECT_FALSE(channel.state().printer_opened);
}

TEST(PrinterErrorNumber, EachFailureHasItsError) {
  const std::vector<std::pair<PrinterFailure, int>> cases{
      {PrinterFailure::unavailable, 68},     {PrinterFailure::not_ready, 24},
      {PrinterFailure::out_of_paper, 27},    {PrinterFailure::write_fault, 25},
      {PrinterFailure::write_protected, 70}, {PrinterFailure::other, 57},
  };
  for (const auto& [failure, error] : cases) {
    // The message prints the failure as a number, which tells the cases apart when one fails.
    EXPECT_EQ(static_cast<int>(printer_error_number(failure)), error) << static_cast<int>(failure);
  }
}

}  // namespace
}  // namespace clacker::console
