#include "platform/printer/printer_write.hpp"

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
// moves only when the code under test waits or the test moves it. Where it has an output queue,
// every byte it takes joins the queue, and each sleep passes drain_per_sleep of them on.
class ScriptedLink : public PrinterLink {
 public:
  int try_write(std::uint8_t byte) override {
    ++write_attempts;
    const int result = next(writes, 0);
    if (result == 0) {
      taken.push_back(byte);
      if (queue) ++*queue;
    }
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
  std::optional<int> unsent_bytes() override {
    ++looks;
    return queue;
  }
  int pending_error() override {
    return error_after_sleeps >= 0 && sleeps >= error_after_sleeps ? pending : 0;
  }
  time_point now() override { return clock; }
  void sleep_until(time_point moment) override {
    ++sleeps;
    if (moment > clock) clock = moment;
    if (queue) *queue = std::max(0, *queue - drain_per_sleep);
  }

  std::deque<int> writes;
  std::deque<WaitResult> wait_results;
  std::deque<std::optional<std::uint8_t>> statuses;
  std::optional<int> queue;
  int drain_per_sleep = 0;
  bool never_writable = false;
  int pending = 0;
  int error_after_sleeps = -1;  // the pending error shows from this many sleeps on

  time_point clock{};
  std::vector<std::uint8_t> taken;
  int write_attempts = 0;
  int waits = 0;
  int sleeps = 0;
  int looks = 0;

 private:
  template <typename T>
  static T next(std::deque<T>& script, T otherwise) {
    if (script.empty()) return otherwise;
    T value = script.front();
    if (script.size() > 1) script.pop_front();
    return value;
  }
};

// One byte through a watch of its own, sorted into its kind.
PrinterFailure write_one(ScriptedLink& link, Device device, std::uint8_t byte,
                         std::chrono::seconds timeout) {
  SendQueueWatch watch(timeout);
  const std::optional<PrinterFailureReport> failure =
      write_printer_byte(link, device, byte, watch, timeout);
  return failure ? sort_printer_failure(*failure) : PrinterFailure::none;
}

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
    const PrinterFailure failure = write_one(link, c.device, 'x', 5s);
    EXPECT_EQ(static_cast<int>(console::printer_error_number(failure)), c.error) << c.name;
    EXPECT_TRUE(link.taken.empty()) << c.name;
  }
}

TEST(WritePrinterByte, BusyParallelPrinterIsTriedAgainUntilItTakesTheByte) {
  ScriptedLink link;
  link.writes = {EAGAIN, EAGAIN, EAGAIN, 0};
  EXPECT_EQ(write_one(link, Device::parallel_printer, 'q', 30s), PrinterFailure::none);
  EXPECT_EQ(link.taken, std::vector<std::uint8_t>{'q'});
  EXPECT_EQ(link.sleeps, 3);
  EXPECT_EQ(link.waits, 0);  // lp cannot be polled
}

TEST(WritePrinterByte, PolledDeviceWaitsForRoomThenWrites) {
  ScriptedLink link;
  link.writes = {EAGAIN, 0};
  EXPECT_EQ(write_one(link, Device::terminal, 'q', 30s), PrinterFailure::none);
  EXPECT_EQ(link.waits, 1);
  EXPECT_EQ(link.taken, std::vector<std::uint8_t>{'q'});
}

TEST(WritePrinterByte, OffLinePrinterPutBackOnLineInTimeGoesOn) {
  ScriptedLink link;
  link.writes = {EIO, EIO, 0};
  link.statuses = {kStatusNoError};
  EXPECT_EQ(write_one(link, Device::parallel_printer, 'q', 30s), PrinterFailure::none);
  EXPECT_EQ(link.taken, std::vector<std::uint8_t>{'q'});
}

TEST(WritePrinterByte, InterruptedWriteIsRepeated) {
  ScriptedLink link;
  link.writes = {EINTR, EINTR, 0};
  EXPECT_EQ(write_one(link, Device::other_device, 'q', 30s), PrinterFailure::none);
  EXPECT_EQ(link.write_attempts, 3);
}

TEST(WritePrinterByte, TimeOutCountsFromTheStartOfTheByte) {
  ScriptedLink link;
  link.writes = {EAGAIN};
  const auto start = link.clock;
  EXPECT_EQ(write_one(link, Device::parallel_printer, 'q', 2s), PrinterFailure::not_ready);
  EXPECT_EQ(link.clock - start, 2s);
  // One try per retry interval, and one at the deadline.
  EXPECT_EQ(link.write_attempts, 2s / kRetryInterval_ms + 1);
}

TEST(WritePrinterByte, DeviceThatSaysWritableButTakesNothingIsNotSpunOn) {
  ScriptedLink link;
  link.writes = {EAGAIN};  // while every wait says writable
  EXPECT_EQ(write_one(link, Device::other_device, 'q', 1s), PrinterFailure::not_ready);
  EXPECT_LE(link.write_attempts, 2 * (1s / kRetryInterval_ms) + 2);
}

TEST(WritePrinterByte, WhatTheWaitReportsEndsTheByte) {
  ScriptedLink hung_up;
  hung_up.writes = {EAGAIN};
  hung_up.wait_results = {{WaitOutcome::hung_up, 0}};
  EXPECT_EQ(write_one(hung_up, Device::usb_printer, 'q', 30s), PrinterFailure::unavailable);

  ScriptedLink reset;
  reset.writes = {EAGAIN};
  reset.wait_results = {{WaitOutcome::failed, ECONNRESET}};
  EXPECT_EQ(write_one(reset, Device::network_printer, 'q', 30s), PrinterFailure::other);
}

TEST(SendQueueWatch, BytesWaitingAndNoneTakenForTheTimeOutMeanNotReady) {
  ScriptedLink link;
  link.queue = 300;  // the printer stopped with these in hand
  SendQueueWatch watch(2s);
  // Every byte is taken into the queue while the time-out has not run out since the last one
  // left it; then the next byte is refused without being written.
  ASSERT_EQ(write_printer_byte(link, Device::network_printer, 'a', watch, 2s), std::nullopt);
  link.clock += 1999ms;
  ASSERT_EQ(write_printer_byte(link, Device::network_printer, 'b', watch, 2s), std::nullopt);
  link.clock += 1ms;
  const std::optional<PrinterFailureReport> failure =
      write_printer_byte(link, Device::network_printer, 'c', watch, 2s);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(sort_printer_failure(*failure), PrinterFailure::not_ready);
  EXPECT_EQ(failure->unsent_bytes, 302);
  EXPECT_EQ(link.taken, (std::vector<std::uint8_t>{'a', 'b'}));
}

TEST(SendQueueWatch, AnyByteTakenStartsTheTimeOutAgain) {
  ScriptedLink link;
  link.queue = 0;
  SendQueueWatch watch(2s);
  for (int byte = 0; byte < 20; ++byte) {
    // A slow printer: one byte passed on every 1.5 s while two more arrive.
    ASSERT_EQ(write_printer_byte(link, Device::terminal, 'x', watch, 2s), std::nullopt) << byte;
    ASSERT_EQ(write_printer_byte(link, Device::terminal, 'x', watch, 2s), std::nullopt) << byte;
    link.clock += 1500ms;
    *link.queue -= 1;
  }
  EXPECT_EQ(*link.queue, 20);
}

TEST(SendQueueWatch, AQueueThatMovesCostsALookOnlyNowAndThen) {
  ScriptedLink link;
  link.queue = 0;
  SendQueueWatch watch(2s);
  constexpr int kBytes = 1000;
  for (int byte = 0; byte < kBytes; ++byte) {
    ASSERT_EQ(write_printer_byte(link, Device::network_printer, 'x', watch, 2s), std::nullopt);
    *link.queue = std::max(0, *link.queue - 1);  // the printer keeps up
    link.clock += 1ms;
  }
  // A system call per byte would halve what a fast printer takes; one look in a few dozen bytes
  // keeps the rule for a queue that stalls.
  EXPECT_LE(link.looks, kBytes / kQueueLookEvery_bytes + 1);
  EXPECT_GT(link.looks, 1);
}

TEST(SendQueueWatch, AWaitForRoomEndsWhenTheQueueHasStalled) {
  ScriptedLink link;
  link.queue = 50;
  link.writes = {0, EAGAIN};
  link.never_writable = true;
  SendQueueWatch watch(2s);
  ASSERT_EQ(write_printer_byte(link, Device::network_printer, 'a', watch, 2s), std::nullopt);
  const auto last_taken = link.clock;
  link.clock += 1500ms;
  const std::optional<PrinterFailureReport> failure =
      write_printer_byte(link, Device::network_printer, 'b', watch, 2s);
  ASSERT_TRUE(failure.has_value());
  EXPECT_TRUE(failure->deadline_passed);
  // Two seconds after the queue last moved, not two seconds after this byte began.
  EXPECT_EQ(link.clock - last_taken, 2s);
}

TEST(WaitUntilTaken, ReturnsOnceTheQueueIsEmpty) {
  ScriptedLink link;
  link.queue = 263;
  link.drain_per_sleep = 100;
  SendQueueWatch watch(30s);
  EXPECT_EQ(wait_until_taken(link, Device::network_printer, watch), std::nullopt);
  EXPECT_EQ(*link.queue, 0);
  EXPECT_EQ(link.sleeps, 3);
  // The first looks come quickly: a printer close by answers within a millisecond.
  EXPECT_LT(link.clock - ScriptedLink::time_point{}, 1ms);
}

TEST(WaitUntilTaken, AQueueThatTakesNothingForTheTimeOutFailsWithWhatIsLeft) {
  ScriptedLink link;
  link.queue = 785;
  SendQueueWatch watch(3s);
  const std::optional<PrinterFailureReport> failure =
      wait_until_taken(link, Device::network_printer, watch);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(sort_printer_failure(*failure), PrinterFailure::not_ready);
  EXPECT_EQ(failure->unsent_bytes, 785);
  EXPECT_EQ(link.clock - ScriptedLink::time_point{}, 3s);
}

TEST(WaitUntilTaken, AResetConnectionFailsWithItsError) {
  ScriptedLink link;
  link.queue = 155;
  link.pending = ECONNRESET;
  link.error_after_sleeps = 2;
  SendQueueWatch watch(30s);
  const std::optional<PrinterFailureReport> failure =
      wait_until_taken(link, Device::network_printer, watch);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->error_code, ECONNRESET);
  EXPECT_EQ(failure->unsent_bytes, 155);
  EXPECT_EQ(static_cast<int>(console::printer_error_number(sort_printer_failure(*failure))), 57);
}

TEST(WaitUntilTaken, DeviceWithoutQueueIsNotWaitedFor) {
  ScriptedLink link;
  SendQueueWatch watch(30s);
  EXPECT_EQ(wait_until_taken(link, Device::parallel_printer, watch), std::nullopt);
  EXPECT_EQ(link.sleeps, 0);
}

}  // namespace
}  // namespace clacker::platform
