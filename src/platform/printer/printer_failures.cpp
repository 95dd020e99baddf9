/*
 * Maps one failure report to a PrinterFailure kind. The hang-up and time-out flags outrank the
 * errno, and the status bits are used only to refine an EIO from a printer driver. An errno not
 * listed, including 0, sorts as other.
 */
#include "platform/printer/printer_failures.hpp"

#include <cerrno>

namespace clacker::platform {

using console::PrinterFailure;

namespace {

// What the status bits say on their own, none when they show a healthy printer.
PrinterFailure sort_status(std::uint8_t status) {
  // Order matters where several bits complain: 0x20 shows paper out, not selected and an error all
  // at once, and must sort as out_of_paper.
  if ((status & kStatusPaperOut) != 0) return PrinterFailure::out_of_paper;
  if ((status & kStatusSelected) == 0) return PrinterFailure::not_ready;
  if ((status & kStatusNoError) == 0) return PrinterFailure::write_fault;
  return PrinterFailure::none;
}

}  // namespace

PrinterFailure sort_printer_failure(const PrinterFailureReport& report) {
  if (report.hung_up) return PrinterFailure::unavailable;
  if (report.deadline_passed) return PrinterFailure::not_ready;

  switch (report.error_code) {
    case ETIMEDOUT:
      return PrinterFailure::not_ready;
    case ENOTCONN:  // a network printer switched off
      return report.device == PrinterDeviceClass::network_printer ? PrinterFailure::not_ready
                                                                  : PrinterFailure::other;
    case ENOSPC:
      return PrinterFailure::out_of_paper;
    case EIO:
      if (report.device == PrinterDeviceClass::terminal) return PrinterFailure::unavailable;
      if (is_printer(report.device) && report.status) {
        // A healthy status gives none, which would read as success if returned, so the EIO is
        // reported as other instead.
        const PrinterFailure by_status = sort_status(*report.status);
        if (by_status != PrinterFailure::none) return by_status;
      }
      return PrinterFailure::other;
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case ENXIO:
    case ENODEV:
    case ECONNREFUSED:
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
    case EADDRNOTAVAIL:
      return PrinterFailure::unavailable;
    case EACCES:
    case EPERM:
    case EROFS:
    case EBUSY:
    case ETXTBSY:
      return PrinterFailure::write_protected;
    default:
      return PrinterFailure::other;
  }
}

}  // namespace clacker::platform
