// Writing one byte to an open printer with a deadline of our own around it, and letting the last
// bytes leave before a close. Written over PrinterLink, the few system operations it needs, so that
// the waiting and the sorting can be tried against a scripted device and a clock moved by hand.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "console/printer_port.hpp"
#include "platform/printer_failures.hpp"

namespace clacker::platform {

// How long a device is left before the next try when polling cannot tell when it will take a byte:
// a parallel printer, which has no poll, or a device that says it is writable and then is not.
inline constexpr std::chrono::milliseconds kRetryInterval_ms{20};
// How often the output queue is looked at while draining.
inline constexpr std::chrono::milliseconds kDrainInterval_ms{10};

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
  // Bytes taken but not yet sent on, nullopt where the device cannot tell.
  virtual std::optional<int> unsent_bytes() = 0;
  virtual time_point now() = 0;
  virtual void sleep_until(time_point moment) = 0;
};

// Returns when the byte has been taken, or with the failure: a device that stays busy or off-line
// until the time-out is not ready.
console::PrinterFailure write_printer_byte(PrinterLink& link, PrinterDeviceClass device,
                                           std::uint8_t byte, std::chrono::seconds timeout);

// Waits, at most until the time-out, for the bytes already taken to leave. Never fails: what has
// not left by then is left to the system.
void drain_printer(PrinterLink& link, PrinterDeviceClass device, std::chrono::seconds timeout);

}  // namespace clacker::platform
