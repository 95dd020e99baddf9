// Writing one byte to an open printer with a deadline of our own around it, watching what the
// device has taken but not passed on, and waiting until it has passed everything on. Written over
// PrinterLink, the few system operations it needs, so that the waiting and the sorting can be
// tried against a scripted device and a clock moved by hand.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/printer/printer_failures.hpp"

namespace clacker::platform {

// How long a device is left before the next try when polling cannot tell when it will take a byte:
// a parallel printer, which has no poll, or a device that says it is writable and then is not.
inline constexpr std::chrono::milliseconds kRetryInterval_ms{20};
// The longest pause between two looks at an output queue that is being waited on; the first
// looks come sooner, as a printer close by takes a line within a fraction of a millisecond.
inline constexpr std::chrono::milliseconds kQueueLookInterval_ms{10};
inline constexpr std::chrono::microseconds kFirstQueueLook_us{50};
// While bytes flow, the queue is looked at once in this many bytes (and whenever the device
// refuses one or the time-out may have run out): a look costs a system call, a byte only its write.
inline constexpr int kQueueLookEvery_bytes = 64;

enum class WaitOutcome { writable, deadline_passed, hung_up, failed };

struct WaitResult {
  WaitOutcome outcome = WaitOutcome::writable;
  int error_code = 0;  // for failed
};

class PrinterLink {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~PrinterLink() = default;
  // One non-blocking attempt: 0 when the byte was taken, otherwise the errno (EAGAIN when the
  // device took nothing).
  virtual int try_write(std::uint8_t byte) = 0;
  // Waits until the device can take a byte, or the deadline.
  virtual WaitResult wait_writable(time_point deadline) = 0;
  // LPGETSTATUS, nullopt where the device does not answer it.
  virtual std::optional<std::uint8_t> read_status() = 0;
  // Bytes taken but not yet passed on (a socket's bytes not yet acknowledged, a serial port's
  // bytes not yet on the line); nullopt where the device keeps no such queue or cannot tell.
  virtual std::optional<int> unsent_bytes() = 0;
  // A socket's pending error (SO_ERROR), fetched and cleared; 0 when there is none.
  virtual int pending_error() = 0;
  virtual time_point now() = 0;
  virtual void sleep_until(time_point moment) = 0;
};

// The rule for a device's output queue: bytes waiting in it and none of them taken for the
// time-out means the device is not ready. One per open device.
class SendQueueWatch {
 public:
  using time_point = PrinterLink::time_point;
  explicit SendQueueWatch(std::chrono::seconds timeout) : timeout_(timeout) {}

  // Whether the next byte must look first: at the first byte, once in kQueueLookEvery_bytes, and
  // whenever the time-out may have run out since the queue last moved (a look of the clock only).
  bool due(PrinterLink& link) const;
  // Looks at the queue; false when it has bytes and has taken none for the time-out.
  bool look(PrinterLink& link);
  // Counts a byte just handed to the device.
  void wrote_one();
  // When the queue counts as stalled unless the device takes a byte before; max while it is
  // empty or cannot be seen.
  time_point stall_deadline() const;
  bool empty() const { return !queued_ || *queued_ == 0; }
  int queued() const { return queued_.value_or(0); }

 private:
  std::chrono::seconds timeout_;
  std::optional<int> queued_;  // what the last look found, plus what was written since
  time_point last_taken_{};
  bool looked_ = false;
  int written_since_look_ = 0;
};

// nullopt when the byte was taken; otherwise what went wrong. A device that stays busy or off-line
// until the time-out, or whose queue takes nothing for the time-out, is not ready.
std::optional<PrinterFailureReport> write_printer_byte(PrinterLink& link, PrinterDeviceClass device,
                                                       std::uint8_t byte, SendQueueWatch& watch,
                                                       std::chrono::seconds timeout);

// Waits until the device has passed on every byte it took: nullopt then, or for a device that
// keeps no queue at once. Fails when the queue takes nothing for the time-out (deadline_passed,
// with the bytes left in `unsent`) or when a socket reports an error (a reset connection).
std::optional<PrinterFailureReport> wait_until_taken(PrinterLink& link, PrinterDeviceClass device,
                                                     SendQueueWatch& watch);

// The last transfer of a USB printer, which keeps no queue that can be looked at: waits until the
// device is writable again, at most for the time-out.
void wait_for_last_transfer(PrinterLink& link, std::chrono::seconds timeout);

}  // namespace clacker::platform
