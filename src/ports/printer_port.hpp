// The printer device "LPT1" as the printer channel sees it: open, ask what it is, write one byte,
// close. Every failure comes back as one of a few kinds; the channel turns the kind into the
// run-time error, the platform decides which kind a failure of its own device is.
#pragma once

#include <cstddef>
#include <cstdint>

namespace clacker::console {

enum class PrinterFailure {
  none,
  unavailable,  // cannot be reached: missing, not a printer, gone, refused
  not_ready,    // off-line or busy until the device's time-out
  out_of_paper,
  write_fault,      // the printer reports an error
  write_protected,  // no permission, read-only, or in use by someone else
  other,            // any other device failure
};

struct PrinterDeviceQuery {
  // A device that can be printed on: a character device, a network printer, or a file that was
  // named as the printer.
  bool character_device = false;
  bool network_printer = false;
  // Why the switch to raw mode failed; none when the device now passes bytes unaltered.
  PrinterFailure raw_mode_failure = PrinterFailure::none;
};

class PrinterDevice {
 public:
  virtual ~PrinterDevice() = default;
  // Opens LPT1 for writing. Touches nothing before it is called.
  virtual PrinterFailure printer_device_open() = 0;
  // On the open device: what it is, and switches it to raw mode.
  virtual PrinterDeviceQuery printer_device_query() = 0;
  // Whether a local printer is attached (the port-table test); true where the device has no such
  // test. Asked only of an open device that is not a network printer.
  virtual bool printer_port_present() = 0;
  // The line about to be sent has this many bytes on the wire (its breaks and line end
  // included), so that a failure can tell how many of them the printer never got.
  virtual void printer_line_begins(std::size_t /*wire_bytes*/) {}
  // Hands exactly this byte to the device and returns once the device has taken it, or with the
  // kind of failure; waiting and its time-out belong to the device.
  virtual PrinterFailure printer_device_write(std::uint8_t byte) = 0;
  // Returns once the device has passed on every byte written so far, or with the kind of
  // failure; at once for a device that cannot tell. A network printer's bytes count as taken only
  // when the printer has acknowledged them.
  virtual PrinterFailure printer_device_wait_taken() = 0;
  // Lets the bytes already taken leave (within the device's time-out), then closes. Sends nothing.
  virtual void printer_device_close() = 0;
};

}  // namespace clacker::console
