// What went wrong with the printer, as the user reads it on standard error once the screen has
// been given back: the device, the cause and, where there is one, the fix. The device layer
// records the facts; this words them. Pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/printer/printer_failures.hpp"

namespace clacker::platform {

enum class PrinterTroubleCause {
  failure_report,      // report says: an errno, a time-out, a hang-up, a printer status
  no_default_printer,  // LPT1 unset and none of the usual device nodes exists
  not_a_device,        // a path that names no character device
  not_a_serial_port,   // serial: on something that is no terminal
  no_port,             // a printer driver that answers no status: no port, or nothing on it
  unknown_host,
  fifo_without_reader,    // file: naming a FIFO that no program has open for reading
  in_use,                 // another program holds the printer (its lock, or a terminal's TIOCEXCL)
  terminal_in_use,        // a terminal that a session uses as its screen
  virtual_paper_out,      // clacker-paper's status: its paper file takes no more (disk full)
  virtual_paper_failed,   // clacker-paper's status: its paper file refuses bytes for another cause
  virtual_printer_ended,  // a link of clacker-paper's whose run has ended, or not its terminal
};

struct PrinterTrouble {
  // True for bytes that the printer had not taken when it was closed at the end; false for the
  // failure that ended the program with its report.
  bool at_close = false;
  PrinterTroubleCause cause = PrinterTroubleCause::failure_report;
  PrinterFailureReport report;
  std::string printer;                      // as the user named it, or the device node found
  std::optional<std::string> lpt1;          // the variable's value, nullopt when unset
  std::optional<std::string> device_group;  // the device node's group, where it has one
  // for in_use and terminal_in_use: "process 1234, bash"; for virtual_printer_ended, the run
  // that made the link: "process 1234"
  std::optional<std::string> holder;
  // report.unsent_bytes is an estimate, good to a few hundred bytes: a pseudo-terminal tells its
  // writer nothing, so what a full one holds stands for it.
  bool unsent_estimated = false;
  int timeout_s = 0;
  // The virtual printer (clacker-paper) said, when the failure came, that its paper is out.
  bool virtual_printer_disk_full = false;
};

// One line, without a line end, starting "clacker: ".
std::string describe_printer_trouble(const PrinterTrouble& trouble);

// The start-up failure's text for an LPT1 that names a terminal a session uses, with the process
// that uses it where it is known.
std::string terminal_in_use_refusal(std::string_view lpt1, const std::optional<std::string>& user);

}  // namespace clacker::platform
