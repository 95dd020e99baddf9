// The printer device "LPT1" on Linux: a character device (lp, usblp, a serial port or
// pseudo-terminal, anything else), a file to append to, or a network printer on raw TCP, named by
// the LPT1 variable. Unset, it is the first of /dev/usb/lp0 and /dev/lp0 that exists.
//
// Nothing is touched before printer_device_open. Every byte is one non-blocking write with a
// deadline of the device's time-out around it, and a watch on the output queue where the device
// keeps one; failures are sorted by sort_printer_failure. Through the virtual printer's link, its
// status is read before every line, so that a paper file that takes no more ends the line as a
// printer out of paper would. What went wrong is kept for the line that the user reads after the
// end (trouble()).
#pragma once

#include <sys/stat.h>
#include <termios.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "platform/printer/printer_address.hpp"
#include "platform/printer/printer_diagnosis.hpp"
#include "platform/printer/printer_failures.hpp"
#include "platform/printer/printer_write.hpp"
#include "ports/printer_port.hpp"

namespace clacker::platform {

// What a network printer may hold of ours that it has not acknowledged, give or take the
// kernel's own accounting: a few lines, so that a printer that stops is noticed at once.
inline constexpr int kNetworkSendBuffer_bytes = 8192;

struct PrinterDeviceOptions {
  std::optional<std::string> lpt1;  // the LPT1 variable's value; nullopt when unset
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

  // Why LPT1 can never name this typewriter's printer, for the start-up failure: a value that
  // names nothing, or a terminal that a session uses as its screen. nullopt when it can (or is
  // unset). Opens nothing.
  std::optional<std::string> name_refusal() const;

  console::PrinterFailure printer_device_open() override;
  console::PrinterDeviceQuery printer_device_query() override;
  bool printer_port_present() override;
  void printer_line_begins(std::size_t wire_bytes) override {
    line_left_ = wire_bytes;
    line_starting_ = true;
  }
  console::PrinterFailure printer_device_write(std::uint8_t byte) override;
  console::PrinterFailure printer_device_wait_taken() override;
  void printer_device_close() override;

  // What the open device turned out to be.
  PrinterDeviceClass device_class() const { return device_class_; }
  // The failure that ended the program, or the bytes that an orderly end left untaken.
  const std::optional<PrinterTrouble>& trouble() const { return trouble_; }
  // How many characters the printer's code page lacks were sent as "?", for the line after the
  // end; nullopt when there were none.
  std::optional<std::string> replacement_note() const;

 private:
  console::PrinterFailure open_device_path(const std::string& path, bool create_file);
  // An open that failed with error_code, on the node found there (nullptr: none was).
  console::PrinterFailure refuse_open(const struct stat* node, PrinterDeviceClass node_class,
                                      int error_code);
  console::PrinterFailure open_network(const PrinterAddress& address);
  // Refuses a terminal that a session uses and a device another program holds; else claims it.
  console::PrinterFailure claim(int fd, const struct stat& opened);
  // Refuses a printer that another program holds, naming the holder where /proc/locks says.
  console::PrinterFailure refuse_in_use(const struct stat& node,
                                        const PrinterFailureReport& report);
  console::PrinterFailure apply_serial_settings(struct termios& settings);
  // Keeps the first trouble only: the one that ended the run. Returns the failure's kind.
  console::PrinterFailure fail(PrinterTroubleCause cause, const PrinterFailureReport& report,
                               console::PrinterFailure kind);
  console::PrinterFailure fail(const PrinterFailureReport& report);
  // The virtual printer's refusal of the line about to start, when its status says that its
  // paper takes no more; none otherwise.
  console::PrinterFailure virtual_paper_refusal();
  // Closes at once, without draining, putting back the terminal settings that raw mode changed.
  void close_now();
  static void close_from_signal(void* device);

  PrinterDeviceOptions options_;
  ParsedPrinterAddress parsed_;  // of options_.lpt1, when set
  PrinterAddress address_;       // of the device being opened or open
  PrinterDeviceClass device_class_ = PrinterDeviceClass::other_device;
  bool watch_queue_ = false;  // the device keeps an output queue that can be looked at
  SendQueueWatch watch_{std::chrono::seconds(kPrinterTimeoutDefault_s)};
  std::optional<std::string> device_group_;
  std::optional<std::string> holder_;  // who holds the device that was refused as in use
  std::optional<PrinterTrouble> trouble_;
  // Read by the signal handler: set only after saved_termios_ is complete.
  std::atomic<int> fd_{-1};
  struct termios saved_termios_ {};
  std::atomic<bool> termios_saved_{false};
  std::atomic<bool> exclusive_{false};  // TIOCEXCL set on the terminal, to give back at close
  bool emergency_step_added_ = false;
  bool write_failed_ = false;
  PrinterCharsetTable charset_table_;  // made at open, for the address's code page
  long replaced_characters_ = 0;
  bool printed_any_ = false;
  bool pty_slave_ = false;
  std::size_t written_ = 0;     // bytes the device has taken since it was opened
  std::size_t line_left_ = 0;   // bytes of the line being sent that the device has not taken
  bool line_starting_ = false;  // the next byte is a line's first
  int paper_status_ = -1;       // clacker-paper's status beside the link, where LPT1 is one
};

}  // namespace clacker::platform
