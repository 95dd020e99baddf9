/*
 * Builds the user's one-line message from a PrinterTrouble by choosing a cause and, where there is
 * one, a fix, then adding the printer's name and the count of untaken bytes. wording_of looks at
 * the trouble's cause first; only failure_report goes on to the report, where the flags and the
 * printer's status are tried before the errno. The errno is worded last, by system_error_wording,
 * which falls back on strerror. The order of these tests matters, because a report can carry
 * several facts at once and the first match wins. No state is kept between calls.
 */
#include "platform/printer/printer_diagnosis.hpp"

#include "platform/io/shown_value.hpp"

#include <cctype>
#include <cerrno>
#include <cstring>

namespace clacker::platform {

namespace {

// strerror's text starts with a capital but lands after "clacker: printer NAME: ", so
// "Input/output error" becomes "input/output error". Empty text has no front() to change and is
// returned as it is.
std::string lower_first(std::string text) {
  if (!text.empty()) text.front() = static_cast<char>(std::tolower(text.front()));
  return text;
}

// An LPT1 set to an empty value still takes the first branch: only nullopt counts as unset.
std::string lpt1_shown(const PrinterTrouble& trouble) {
  return trouble.lpt1 ? "LPT1=" + shown_value(*trouble.lpt1) : "LPT1 is unset";
}

std::string plugged_in(const PrinterTrouble& trouble) {
  return "is the printer on and plugged in? (" + lpt1_shown(trouble) + ")";
}

bool is_device_node(PrinterDeviceClass device) {
  return device != PrinterDeviceClass::network_printer &&
         device != PrinterDeviceClass::regular_file;
}

constexpr std::string_view kTerminalFix =
    "name the printer's own device, or print into clacker-paper (clacker-paper FILE -- clacker)";

// Said both at start and after the end.
std::string terminal_in_use_cause(const std::optional<std::string>& user) {
  return "a terminal in use, not a printer" +
         (user ? " (the terminal of " + *user + ")" : std::string());
}

struct Wording {
  std::string cause;
  std::string fix;  // empty where there is none to give
};

// Words the errno alone, so the flags and the status must have been dealt with before. The device
// class matters too, since one errno can mean different things: ENOSPC is a full disk for a
// regular file and missing paper for the rest.
Wording system_error_wording(const PrinterTrouble& trouble) {
  const int error_code = trouble.report.error_code;
  const PrinterDeviceClass device = trouble.report.device;
  switch (error_code) {
    case EACCES:
    case EPERM:
      // The group advice needs a device node whose group is known. Group root is left out, so that
      // nobody is told to join it; such a node gets the bare "permission denied".
      if (is_device_node(device) && trouble.device_group && *trouble.device_group != "root") {
        const std::string& group = *trouble.device_group;
        return {"permission denied", "add yourself to the group " + group +
                                         " (sudo adduser $USER " + group + "), then log in again"};
      }
      return {"permission denied", {}};
    case EBUSY:
      if (device == PrinterDeviceClass::usb_printer) {
        return {"busy", "another program (the printing system's usb backend?) holds it"};
      }
      return {"busy", "another program holds it"};
    case ENOENT:
    case ENODEV:
    case ENXIO:
      if (device == PrinterDeviceClass::regular_file) return {"no such directory", {}};
      return {"no such device", plugged_in(trouble)};
    case ECONNREFUSED:
      return {"connection refused",
              "is the printer on, and does it take raw print jobs on that port?"};
    case ENETUNREACH:
    case EHOSTUNREACH:
    case EHOSTDOWN:
      return {"cannot be reached", "is the printer on and on the network?"};
    case ECONNRESET:
    case EPIPE:
      return {"the printer dropped the connection", {}};
    case ETIMEDOUT:
      return {"no answer (connection timed out)", "is the printer on and on the network?"};
    case ENOSPC:
      if (device == PrinterDeviceClass::regular_file) return {"no space left on the disk", {}};
      return {"out of paper", {}};
    case EIO:
      // Only a terminal's EIO means a hang-up. For the other classes the break leads to strerror's
      // text below.
      if (device == PrinterDeviceClass::terminal) return {"the line hung up", plugged_in(trouble)};
      break;
    default:
      break;
  }
  return {lower_first(std::strerror(error_code)), {}};
}

// Each cause but failure_report returns from the switch, so the code after it can rely on the
// report to hold what happened.
Wording wording_of(const PrinterTrouble& trouble) {
  switch (trouble.cause) {
    case PrinterTroubleCause::no_default_printer:
      return {"no such device", plugged_in(trouble)};
    case PrinterTroubleCause::not_a_device:
      return {"not a character device", "to print into a file, use LPT1=file:PATH"};
    case PrinterTroubleCause::not_a_serial_port:
      return {"not a serial port", {}};
    case PrinterTroubleCause::no_port:
      return {"no printer port answers", plugged_in(trouble)};
    case PrinterTroubleCause::unknown_host:
      return {"host not found", "is the name right? (" + lpt1_shown(trouble) + ")"};
    case PrinterTroubleCause::fifo_without_reader:
      return {"a FIFO that no program reads", "start the program that reads it first"};
    case PrinterTroubleCause::in_use: {
      std::string cause = "in use by another program";
      if (trouble.holder) {
        // A known holder is named; the guess at the usb backend is made only for a USB printer
        // whose holder is unknown.
        cause += " (" + *trouble.holder + ")";
      } else if (trouble.report.device == PrinterDeviceClass::usb_printer) {
        cause += " (the printing system's usb backend?)";
      }
      return {cause, "one typewriter prints on a printer at a time"};
    }
    case PrinterTroubleCause::terminal_in_use:
      return {terminal_in_use_cause(trouble.holder), std::string(kTerminalFix)};
    case PrinterTroubleCause::virtual_paper_out:
      return {"out of paper: the virtual printer's disk is full",
              "make room on the paper file's disk"};
    case PrinterTroubleCause::virtual_paper_failed:
      return {"the virtual printer cannot write its paper file", "clacker-paper says why"};
    case PrinterTroubleCause::virtual_printer_ended:
      return {"the virtual printer has ended" +
                  (trouble.holder ? " (its clacker-paper, " + *trouble.holder + ", is gone)"
                                  : std::string()) +
                  ", and nothing was printed",
              "start clacker-paper again and give LPT1 the path it prints"};
    case PrinterTroubleCause::failure_report:
      break;
  }
  const PrinterFailureReport& report = trouble.report;
  // Tested before the time-out because both can be set together: a virtual printer with a full
  // disk also stops taking bytes, and "took nothing" would then hide the real cause.
  if (trouble.virtual_printer_disk_full) {
    return {"the virtual printer's disk is full", "make room on the paper file's disk"};
  }
  if (report.hung_up) return {"the device hung up", plugged_in(trouble)};
  if (report.deadline_passed) {
    return {"took nothing for " + std::to_string(trouble.timeout_s) + " s (device timeout)",
            "is it on-line, with paper and no jam?"};
  }
  // The status is consulted only for EIO. With both flags already ruled out, sort_printer_failure
  // decides by device and status: 0x08 lacks the selected bit and reads "off-line", while a
  // healthy 0x18 sorts as other and falls through to the errno's wording.
  if (report.status && report.error_code == EIO) {
    switch (sort_printer_failure(report)) {
      case console::PrinterFailure::out_of_paper:
        return {"out of paper", {}};
      case console::PrinterFailure::not_ready:
        return {"off-line", "is it on-line?"};
      case console::PrinterFailure::write_fault:
        return {"the printer reports an error", {}};
      default:
        break;
    }
  }
  return system_error_wording(trouble);
}

}  // namespace

std::string terminal_in_use_refusal(std::string_view lpt1, const std::optional<std::string>& user) {
  return "LPT1=" + shown_value(lpt1) + " is " + terminal_in_use_cause(user) + "; " +
         std::string(kTerminalFix);
}

std::string describe_printer_trouble(const PrinterTrouble& trouble) {
  const Wording wording = wording_of(trouble);
  const int unsent = trouble.report.unsent_bytes;
  // The message at close gives the cause in brackets and drops the fix. A plain time-out is
  // shortened to "device timeout", but a full disk keeps its own wording even when the deadline
  // passed as well.
  if (trouble.at_close) {
    const std::string cause = trouble.report.deadline_passed && !trouble.virtual_printer_disk_full
                                  ? "device timeout"
                                  : wording.cause;
    return "clacker: " + std::to_string(unsent) + (unsent == 1 ? " byte was" : " bytes were") +
           " not taken by the printer " + shown_whole(trouble.printer) + " (" + cause + ")";
  }
  std::string line = "clacker: printer " + shown_whole(trouble.printer) + ": " + wording.cause;
  // An estimate is marked "about" and counts bytes not read; an exact count says "not taken", with
  // 1 giving "1 byte". At zero neither part is added, and the line goes straight on to the fix.
  if (unsent > 0 && trouble.unsent_estimated) {
    line += ", about " + std::to_string(unsent) + " bytes not read";
  } else if (unsent > 0) {
    line += ", " + std::to_string(unsent) + (unsent == 1 ? " byte" : " bytes") + " not taken";
  }
  if (!wording.fix.empty()) line += "; " + wording.fix;
  return line;
}

}  // namespace clacker::platform
