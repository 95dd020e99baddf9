#include "platform/printer_write.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <vector>

#include "console/printer_channel.hpp"

namespace clacker::platform {
namespace {

using console::PrinterFailure;
using Device = PrinterDeviceClass;
using namespace std::chrono_literals;

constexpr std::uint8_t kHealthy = kStatusSelected | kStatusNoError;

// A device that answers from scripts, the last entry of each repeating for ever, on a clock that
// moves only when the code under test waits.
class ScriptedLink : public PrinterLink {
 public:
  int try_write(std::uint8_t byte) override {
    ++write_attempts;
    const int result = next(writes, 0);
    if (result == 0) taken.push_back(byte);
    return result;
  }

  WaitResult wait_writable(time_point deadline) override {
    ++waits;
    if (never_writable) {
      clock = deadline;
      return {WaitOutcome::deadline_passed, 0};
    }
    clock += 1ms;
    return next(wait_results, WaitResult{});
  }

  std::optional<std::uint8_t> read_status() override { return next(statuses, {}); }
  std::optional<int> unsent_bytes() override { return next(unsent, {}); }
  time_point now() override { return clock; }
  void sleep_until(time_point moment) override {
    ++sleeps;
    if (moment > clock) clock = moment;
  }

  std::deque<int> writes;
  std::deque<WaitResult> wait_results;
  std::deque<std::optional<std::uint8_t>> statuses;
  std::deque<std::optional<int>> unsent;
  bool never_writable = false;

  time_point clock{};
  std::vector<std::uint8_t> taken;
  int write_attempts = 0;
  int waits = 0;
  int sleeps = 0;

 private:
  template <typename T>
  static T next(std::deque<T>& script, T otherwise) {
    if (script.empty()) return otherwise;
    T value = script.front();
    if (script.size() > 1) script.pop_front();
    return value;
  }
};

struct MappingCase {
  const char* name;
  Device device;
  int error_code;  // what every write answers
  std::optional<std::uint8_t> status;
  int error;  // the run-time error the program ends with
};

TEST(WritePrinterByte, FailuresOfAScriptedDeviceBecomeTheirErrors) {
  const std::vector<MappingCase> cases{
      {"lp busy until the time-out", Device::parallel_printer, EAGAIN, kHealthy, 24},
      {"usblp busy until the time-out", Device::usb_printer, EAGAIN, kHealthy, 24},
      {"usblp asleep until the time-out", Device::usb_printer, EBUSY, {}, 24},
      {"stopped terminal", Device::terminal, EAGAIN, {}, 24},
      {"network printer not taking bytes", Device::network_printer, EWOULDBLOCK, {}, 24},
      {"lp off-line until the time-out", Device::parallel_printer, EIO, kStatusNoError, 24},
      {"lp paper out", Device::parallel_printer, ENOSPC, {}, 27},
      {"lp EIO with paper out", Device::parallel_printer, EIO, kHealthy | kStatusPaperOut, 27},
      {"lp EIO with error", Device::parallel_printer, EIO, kStatusSelected, 25},
      {"usblp EIO with error", Device::usb_printer, EIO, kStatusSelected, 25},
      {"usblp EIO without status", Device::usb_printer, EIO, {}, 57},
      {"usblp unplugged", Device::usb_printer, ENODEV, {}, 68},
      {"lp port gone", Device::parallel_printer, ENXIO, {}, 68},
      {"terminal hung up", Device::terminal, EIO, {}, 68},
      {"full device", Device::other_device, ENOSPC, {}, 27},
      {"connection reset", Device::network_printer, ECONNRESET, {}, 57},
      {"broken pipe", Device::network_printer, EPIPE, {}, 57},
      {"connection timed out", Device::network_printer, ETIMEDOUT, {}, 24},
      {"read-only", Device::other_device, EROFS, {}, 70},
      {"anything else", Device::other_device, EFAULT, {}, 57},
  };
  for (const MappingCase& c : cases) {
    ScriptedLink link;
    link.writes = {c.error_code};
    link.statuses = {c.status};
    link.never_writable = true;
    const PrinterFailure failure = write_printer_byte(link, c.device, 'x', 5s);
    EXPECT_EQ(static_cast<int>(console::printer_error_number(failure)), c.error) << c.name;
    EXPECT_TRUE(link.taken.empty()) << c.name;
  }
}

TEST(WritePrinterByte, BusyParallelPrinterIsTriedAgainUntilItTakesTheByte) {
  ScriptedLink link;
  link.writes = {EAGAIN, EAGAIN, EAGAIN, 0};
  EXPECT_EQ(write_printer_byte(link, Device::parallel_printer, 'q', 30s), PrinterFailure::none);
  EXPECT_EQ(link.taken, std::vector<std::uint8_t>{'q'});
  EXPECT_EQ(link.sleeps, 3);
  EXPECT_EQ(link.waits, 0);  // lp cannot be polled
}

TEST(WritePrinterByte, PolledDeviceWaitsForRoomThenWrites) {
  ScriptedLink link;
  link.writes = {EAGAIN, 0};
  EXPECT_EQ(write_printer_byte(link, Device::terminal, 'q', 30s), PrinterFailure::none);
  EXPECT_EQ(link.waits, 1);
  EXPECT_EQ(link.taken, std::vector<std::uint8_t>{'q'});
}

TEST(WritePrinterByte, OffLinePrinterPutBackOnLineInTimeGoesOn) {
  ScriptedLink link;
  link.writes = {EIO, EIO, 0};
  link.statuses = {kStatusNoError};
  EXPECT_EQ(write_printer_byte(link, Device::parallel_printer, 'q', 30s), PrinterFailure::none);
  EXPECT_EQ(link.taken, std::vector<std::uint8_t>{'q'});
}

TEST(WritePrinterByte, InterruptedWriteIsRepeated) {
  ScriptedLink link;
  link.writes = {EINTR, EINTR, 0};
  EXPECT_EQ(write_printer_byte(link, Device::other_device, 'q', 30s), PrinterFailure::none);
  EXPECT_EQ(link.write_attempts, 3);
}

TEST(WritePrinterByte, TimeOutCountsFromTheStartOfTheByte) {
  ScriptedLink link;
  link.writes = {EAGAIN};
  const auto start = link.clock;
  EXPECT_EQ(write_printer_byte(link, Device::parallel_printer, 'q', 2s), PrinterFailure::not_ready);
  EXPECT_EQ(link.clock - start, 2s);
  // One try per retry interval, and one at the deadline.
  EXPECT_EQ(link.write_attempts, 2s / kRetryInterval_ms + 1);
}

TEST(WritePrinterByte, DeviceThatSaysWritableButTakesNothingIsNotSpunOn) {
  ScriptedLink link;
  link.writes = {EAGAIN};  // while every wait says writable
  EXPECT_EQ(write_printer_byte(link, Device::other_device, 'q', 1s), PrinterFailure::not_ready);
  EXPECT_LE(link.write_attempts, 2 * (1s / kRetryInterval_ms) + 2);
}

TEST(WritePrinterByte, WhatTheWaitReportsEndsTheByte) {
  ScriptedLink hung_up;
  hung_up.writes = {EAGAIN};
  hung_up.wait_results = {{WaitOutcome::hung_up, 0}};
  EXPECT_EQ(write_printer_byte(hung_up, Device::usb_printer, 'q', 30s),
            PrinterFailure::unavailable);

  ScriptedLink reset;
  reset.writes = {EAGAIN};
  reset.wait_results = {{WaitOutcome::failed, ECONNRESET}};
  EXPECT_EQ(write_printer_byte(reset, Device::network_printer, 'q', 30s), PrinterFailure::other);
}

TEST(DrainPrinter, WaitsUntilTheQueueIsEmpty) {
  ScriptedLink link;
  link.unsent = {5, 2, 0};
  drain_printer(link, Device::terminal, 30s);
  EXPECT_EQ(link.sleeps, 2);
}

TEST(DrainPrinter, GivesUpAtTheTimeOut) {
  ScriptedLink link;
  link.unsent = {7};
  const auto start = link.clock;
  drain_printer(link, Device::network_printer, 3s);
  EXPECT_EQ(link.clock - start, 3s);
}

TEST(DrainPrinter, DeviceWithoutQueueIsNotWaitedFor) {
  ScriptedLink link;
  drain_printer(link, Device::parallel_printer, 30s);
  EXPECT_EQ(link.sleeps, 0);
}

TEST(DrainPrinter, UsbPrinterIsWaitedForOnce) {
  ScriptedLink link;
  drain_printer(link, Device::usb_printer, 30s);
  EXPECT_EQ(link.waits, 1);
}

}  // namespace
}  // namespace clacker::platform
