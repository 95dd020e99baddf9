/*
 * Pushes one byte into a printer by trying, waiting and trying again until a deadline fixed on
 * entry, and lets taken bytes leave before a close. An error from a try is first sorted into retry
 * or give up, and only then is the clock looked at. How it waits depends on the device: a fixed
 * pause where polling tells nothing, otherwise a poll. Both loops reach the device and the clock
 * through PrinterLink alone and keep no state between calls.
 */
#include "platform/printer_write.hpp"

#include <algorithm>
#include <cerrno>

namespace clacker::platform {

using console::PrinterFailure;

namespace {

bool takes_nothing_yet(int error_code) {
  return error_code == EAGAIN || error_code == EWOULDBLOCK || error_code == EBUSY;
}

}  // namespace

PrinterFailure write_printer_byte(PrinterLink& link, PrinterDeviceClass device, std::uint8_t byte,
                                  std::chrono::seconds timeout) {
  // Fixed once, so retries share one time-out instead of each getting a new one. Even a zero
  // time-out gets one try, as the clock is checked only after a refusal.
  const PrinterLink::time_point deadline = link.now() + timeout;
  bool said_writable = false;
  for (;;) {
    const int error_code = link.try_write(byte);
    if (error_code == 0) return PrinterFailure::none;
    if (error_code == EINTR) continue;

    PrinterFailureReport report{device, error_code, false, false, std::nullopt};
    bool keep_trying = takes_nothing_yet(error_code);
    if (!keep_trying && error_code == EIO && is_printer(device)) {
      // An off-line printer may be put back on-line within the time-out.
      report.status = link.read_status();
      // Without a status the EIO is final. With one, only a not_ready verdict is worth waiting
      // for; otherwise the status stays in the report for the final sorting.
      keep_trying = report.status && sort_printer_failure(report) == PrinterFailure::not_ready;
    }
    if (!keep_trying) return sort_printer_failure(report);

    const PrinterLink::time_point now = link.now();
    if (now >= deadline) {
      return sort_printer_failure({device, 0, true, false, std::nullopt});
    }
    // After a writable answer that led to a refusal, polling again at once would spin, so this
    // round sleeps instead. Clearing the flag lets the next refusal poll again.
    if (device == PrinterDeviceClass::parallel_printer || said_writable) {
      // Cut to the deadline: with 5 ms left it sleeps 5 ms, not 20, and the byte still gets a last
      // try.
      link.sleep_until(std::min(now + kRetryInterval_ms, deadline));
      said_writable = false;
      continue;
    }
    const WaitResult wait = link.wait_writable(deadline);
    said_writable = wait.outcome == WaitOutcome::writable;
    switch (wait.outcome) {
      case WaitOutcome::writable:
      case WaitOutcome::deadline_passed:  // one last try, then the deadline decides
        break;
      case WaitOutcome::hung_up:
        return sort_printer_failure({device, 0, false, true, std::nullopt});
      case WaitOutcome::failed:
        return sort_printer_failure({device, wait.error_code, false, false, std::nullopt});
    }
  }
}

void drain_printer(PrinterLink& link, PrinterDeviceClass device, std::chrono::seconds timeout) {
  const PrinterLink::time_point deadline = link.now() + timeout;
  if (device == PrinterDeviceClass::usb_printer) {
    link.wait_writable(deadline);  // writable again once the last transfer is done
    return;
  }
  for (;;) {
    const std::optional<int> unsent = link.unsent_bytes();
    // A device that cannot tell its count ends the drain at once, as does an empty queue.
    if (!unsent || *unsent <= 0) return;
    const PrinterLink::time_point now = link.now();
    if (now >= deadline) return;
    link.sleep_until(std::min(now + kDrainInterval_ms, deadline));
  }
}

}  // namespace clacker::platform
