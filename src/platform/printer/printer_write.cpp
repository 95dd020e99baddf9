/*
 * Hands single bytes to a printer through PrinterLink and decides when a device that refuses
 * bytes, or takes them without passing them on, has had long enough. write_printer_byte retries a
 * refused byte against a deadline of its own, while the caller's SendQueueWatch, kept from byte to
 * byte, measures how long the output queue has stood still. Whichever runs out first ends the
 * write with a time-out report. wait_until_taken goes on with the same watch, so stall time
 * already run up still counts.
 */
#include "platform/printer/printer_write.hpp"

#include <algorithm>
#include <cerrno>

namespace clacker::platform {

namespace {

bool takes_nothing_yet(int error_code) {
  return error_code == EAGAIN || error_code == EWOULDBLOCK || error_code == EBUSY;
}

PrinterFailureReport stalled(PrinterDeviceClass device, const SendQueueWatch& watch) {
  PrinterFailureReport report{device, 0, true, false, std::nullopt};
  report.unsent_bytes = watch.queued();
  return report;
}

}  // namespace

bool SendQueueWatch::due(PrinterLink& link) const {
  if (!looked_ || written_since_look_ >= kQueueLookEvery_bytes) return true;
  return !empty() && link.now() >= stall_deadline();
}

bool SendQueueWatch::look(PrinterLink& link) {
  looked_ = true;
  written_since_look_ = 0;
  const std::optional<int> unsent = link.unsent_bytes();
  if (!unsent) {
    // Forgetting the count makes empty() true and stall_deadline() max, so a queue that cannot be
    // seen never counts as stalled, and the next count that can be read starts the time-out
    // afresh.
    queued_.reset();
    return true;
  }
  const time_point now = link.now();
  // queued_ includes what was written since the last look: with 10 bytes found and 5 written after
  // that, a reading of 12 is below 15 and restarts the time-out, while a reading of 15 leaves
  // last_taken_ alone.
  if (*unsent <= 0 || !queued_ || *unsent < *queued_) last_taken_ = now;
  queued_ = std::max(*unsent, 0);
  return *queued_ == 0 || now - last_taken_ < timeout_;
}

void SendQueueWatch::wrote_one() {
  ++written_since_look_;
  if (queued_) ++*queued_;
}

SendQueueWatch::time_point SendQueueWatch::stall_deadline() const {
  return empty() ? time_point::max() : last_taken_ + timeout_;
}

std::optional<PrinterFailureReport> write_printer_byte(PrinterLink& link, PrinterDeviceClass device,
                                                       std::uint8_t byte, SendQueueWatch& watch,
                                                       std::chrono::seconds timeout) {
  if (watch.due(link) && !watch.look(link)) return stalled(device, watch);
  // Read the clock only once the device has refused a byte: most bytes are taken at once.
  std::optional<PrinterLink::time_point> deadline;
  bool said_writable = false;
  for (;;) {
    const int error_code = link.try_write(byte);
    if (error_code == 0) {
      watch.wrote_one();
      return std::nullopt;
    }
    if (error_code == EINTR) continue;

    PrinterFailureReport report = report_of(device, error_code);
    bool keep_trying = takes_nothing_yet(error_code);
    if (!keep_trying && error_code == EIO && is_printer(device)) {
      // An off-line printer may be put back on-line within the time-out.
      report.status = link.read_status();
      keep_trying =
          report.status && sort_printer_failure(report) == console::PrinterFailure::not_ready;
    }
    if (!keep_trying) return report;
    if (!deadline) deadline = link.now() + timeout;

    if (!watch.look(link)) return stalled(device, watch);
    const PrinterLink::time_point now = link.now();
    if (now >= *deadline) return PrinterFailureReport{device, 0, true, false, std::nullopt};
    const PrinterLink::time_point wait_end = std::min(*deadline, watch.stall_deadline());
    // After a poll that promised room and a byte refused all the same, another poll could return
    // at once and spin, so this pass sleeps and the next may poll again.
    if (device == PrinterDeviceClass::parallel_printer || said_writable) {
      link.sleep_until(std::min(now + kRetryInterval_ms, wait_end));
      said_writable = false;
      continue;
    }
    const WaitResult wait = link.wait_writable(wait_end);
    said_writable = wait.outcome == WaitOutcome::writable;
    switch (wait.outcome) {
      case WaitOutcome::writable:
      case WaitOutcome::deadline_passed:  // one last try, then the deadlines decide
        break;
      case WaitOutcome::hung_up:
        return PrinterFailureReport{device, 0, false, true, std::nullopt};
      case WaitOutcome::failed:
        return report_of(device, wait.error_code);
    }
  }
}

std::optional<PrinterFailureReport> wait_until_taken(PrinterLink& link, PrinterDeviceClass device,
                                                     SendQueueWatch& watch) {
  std::chrono::microseconds pause = kFirstQueueLook_us;
  for (;;) {
    const bool moving = watch.look(link);
    // Asked before the look is judged: a socket that has ended may no longer give a count, which
    // makes empty() true, and the loss would otherwise pass for a finished queue.
    if (const int error_code = link.pending_error(); error_code != 0) {
      PrinterFailureReport report = report_of(device, error_code);
      report.unsent_bytes = watch.queued();
      return report;
    }
    if (!moving) return stalled(device, watch);
    if (watch.empty()) return std::nullopt;
    link.sleep_until(std::min(link.now() + pause, watch.stall_deadline()));
    // The pauses run 50, 100, 200 microseconds and so on to 6400, then stay at 10 milliseconds.
    pause = std::min<std::chrono::microseconds>(pause * 2, kQueueLookInterval_ms);
  }
}

void wait_for_last_transfer(PrinterLink& link, std::chrono::seconds timeout) {
  link.wait_writable(link.now() + timeout);
}

}  // namespace clacker::platform
