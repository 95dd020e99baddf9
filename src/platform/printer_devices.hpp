// The printer device "LPT1" on Linux: a character device (lp, usblp, a serial port or
// pseudo-terminal, anything else) or a network printer on raw TCP, named by the LPT1 variable.
// Unset, it is the first of /dev/usb/lp0 and /dev/lp0 that exists.
//
// Nothing is touched before printer_device_open. Every byte is one non-blocking write with a
// deadline of the device's time-out around it; failures are sorted by sort_printer_failure.
#pragma once

#include <termios.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "console/printer_port.hpp"
#include "platform/printer_address.hpp"
#include "platform/printer_failures.hpp"

namespace clacker::platform {

struct PrinterDeviceOptions {
  std::optional<std::string> lpt1;  // the LPT1 variable's value; nullopt or empty when unset
  std::vector<std::string> default_paths{"/dev/usb/lp0", "/dev/lp0"};
  // Close the device from the fatal-signal handler. The device must then live until the process
  // ends; tests that make many devices leave it off.
  bool close_on_fatal_signal = true;
};

// The LPT1 variable as the process found it.
std::optional<std::string> lpt1_from_environment();

class LinuxPrinterDevice : public console::PrinterDevice {
 public:
  explicit LinuxPrinterDevice(PrinterDeviceOptions options);
  ~LinuxPrinterDevice() override;
  LinuxPrinterDevice(const LinuxPrinterDevice&) = delete;
  LinuxPrinterDevice& operator=(const LinuxPrinterDevice&) = delete;

  console::PrinterFailure printer_device_open() override;
  console::PrinterDeviceQuery printer_device_query() override;
  bool printer_port_present() override;
  console::PrinterFailure printer_device_write(std::uint8_t byte) override;
  void printer_device_close() override;

  // What the open device turned out to be.
  PrinterDeviceClass device_class() const { return device_class_; }

 private:
  console::PrinterFailure open_device_path(const std::string& path);
  console::PrinterFailure open_network(const PrinterAddress& address);
  // Closes at once, without draining, putting back the terminal settings that raw mode changed.
  void close_now();
  static void close_from_signal(void* device);

  PrinterDeviceOptions options_;
  int timeout_s_ = kPrinterTimeoutDefault_s;
  PrinterDeviceClass device_class_ = PrinterDeviceClass::other_device;
  // Read by the signal handler: set only after saved_termios_ is complete.
  std::atomic<int> fd_{-1};
  struct termios saved_termios_ {};
  std::atomic<bool> termios_saved_{false};
  bool emergency_step_added_ = false;
  bool write_failed_ = false;
};

}  // namespace clacker::platform
