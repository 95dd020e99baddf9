// Sorting what the Linux printer drivers and sockets report into the printer failure kinds.
// Pure: the device layer collects the facts, this decides.
#pragma once

#include <cstdint>
#include <optional>

#include "ports/printer_port.hpp"

namespace clacker::platform {

enum class PrinterDeviceClass {
  parallel_printer,  // lp: no poll, LPABORT, LPGETSTATUS
  usb_printer,       // usblp: poll, LPABORT, LPGETSTATUS
  terminal,          // a serial port or a pseudo-terminal: EIO means hung up
  other_device,      // any other character device
  network_printer,   // raw TCP
  regular_file,      // a file named as the printer: appended to
};

// The printer drivers proper, which take LPABORT and answer LPGETSTATUS.
inline bool is_printer(PrinterDeviceClass device) {
  return device == PrinterDeviceClass::parallel_printer ||
         device == PrinterDeviceClass::usb_printer;
}

// LPGETSTATUS bits as both printer drivers report them.
inline constexpr std::uint8_t kStatusPaperOut = 0x20;
inline constexpr std::uint8_t kStatusSelected = 0x10;
inline constexpr std::uint8_t kStatusNoError = 0x08;  // active low: clear means an error

// One failure as the device layer saw it.
struct PrinterFailureReport {
  PrinterDeviceClass device = PrinterDeviceClass::other_device;
  int error_code = 0;                  // errno of the failed call, 0 when there was none
  bool deadline_passed = false;        // no byte was taken within the time-out
  bool hung_up = false;                // poll reported the device gone
  std::optional<std::uint8_t> status;  // LPGETSTATUS, where the printer answered it
  int unsent_bytes = 0;                // taken by the device but never passed on
};

// A failure with nothing to say but the device and, where there is one, the errno.
inline PrinterFailureReport report_of(PrinterDeviceClass device, int error_code = 0) {
  PrinterFailureReport report;
  report.device = device;
  report.error_code = error_code;
  return report;
}

console::PrinterFailure sort_printer_failure(const PrinterFailureReport& report);

}  // namespace clacker::platform
