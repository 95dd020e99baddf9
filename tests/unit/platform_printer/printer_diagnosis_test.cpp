/*
 * Checks the wording of printer trouble messages against complete expected lines. A helper builds
 * a trouble with common defaults, the test then sets the fields that make its case special, and a
 * table pairs each trouble with the one line it must give. The describer works from the device
 * class, the error code, an explicit cause where one is set, and details such as the group, the
 * holder or the unsent byte count. The last test covers the separate refusal for an LPT1 value
 * that names a terminal in use, including how it shows control bytes.
 */
#include "platform/printer/printer_diagnosis.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace clacker::platform {
namespace {

using Device = PrinterDeviceClass;

// An empty lpt1 stands for LPT1 being unset, which the wording tells apart from a set value. The
// cause is left at its default, so a case that needs a particular one sets it afterwards.
PrinterTrouble trouble_of(Device device, int error_code, std::string printer,
                          std::optional<std::string> lpt1) {
  PrinterTrouble trouble;
  // The report is filled by position: device, error code, deadline passed, hung up, status.
  // Reordering those members would still compile for the two booleans and silently swap their
  // meaning.
  trouble.report = {device, error_code, false, false, std::nullopt};
  trouble.printer = std::move(printer);
  trouble.lpt1 = std::move(lpt1);
  // The seconds in a time-out message come from this field and not from the text of LPT1, so a
  // case with another time-out sets it itself.
  trouble.timeout_s = 30;
  return trouble;
}

struct WordingCase {
  const char* name;
  PrinterTrouble trouble;
  std::string line;
};

TEST(DescribePrinterTrouble, NamesTheDeviceTheCauseAndTheFix) {
  // The group appears twice in the expected advice, once by name and once inside the adduser
  // command, and both come from device_group.
  PrinterTrouble in_lp = trouble_of(Device::usb_printer, EACCES, "/dev/usb/lp0", "/dev/usb/lp0");
  in_lp.device_group = "lp";
  PrinterTrouble in_dialout =
      trouble_of(Device::terminal, EACCES, "serial:/dev/ttyS0", "serial:/dev/ttyS0");
  in_dialout.device_group = "dialout";
  // Same error as the two above, but with the group root the advice to join is left out and the
  // line ends after "permission denied".
  PrinterTrouble in_root = trouble_of(Device::other_device, EACCES, "/dev/mem", "/dev/mem");
  in_root.device_group = "root";
  // No error code is given here: the cause alone leads to the "no such device" wording, and the
  // empty lpt1 turns the closing hint into "LPT1 is unset".
  PrinterTrouble unset = trouble_of(Device::other_device, 0, "/dev/usb/lp0 or /dev/lp0", {});
  unset.cause = PrinterTroubleCause::no_default_printer;
  // The printer name and the LPT1 value differ on purpose: the message must show the name without
  // the timeout option.
  PrinterTrouble stalled =
      trouble_of(Device::network_printer, 0, "socket://10.0.0.9", "socket://10.0.0.9?timeout=30");
  stalled.report.deadline_passed = true;
  stalled.report.unsent_bytes = 263;
  // EIO alone does not say what is wrong. The status has the no-error bit but lacks the selected
  // bit, and that is what makes the line say off-line.
  PrinterTrouble off_line = trouble_of(Device::parallel_printer, EIO, "/dev/lp0", "/dev/lp0");
  off_line.report.status = kStatusNoError;
  PrinterTrouble left = trouble_of(Device::network_printer, 0, "socket://127.0.0.1:9100",
                                   "socket://127.0.0.1:9100?timeout=2");
  // With at_close set the sentence is built the other way round, starting from the bytes that were
  // lost, and it names no number of seconds.
  left.at_close = true;
  left.report.deadline_passed = true;
  left.report.unsent_bytes = 785032;
  PrinterTrouble reset_at_close =
      trouble_of(Device::network_printer, ECONNRESET, "socket://p", "socket://p");
  reset_at_close.at_close = true;
  // A count of one checks the singular: "1 byte was" and not "1 bytes were".
  reset_at_close.report.unsent_bytes = 1;
  PrinterTrouble paper_disk_full =
      trouble_of(Device::terminal, 0, "/run/user/1000/clacker-paper-7.a1b2c3/lpt1",
                 "/run/user/1000/clacker-paper-7.a1b2c3/lpt1");
  // The deadline has passed here too, so this case also fixes the precedence: the full disk must
  // be named instead of the time-out.
  paper_disk_full.report.deadline_passed = true;
  paper_disk_full.virtual_printer_disk_full = true;

  PrinterTrouble shared = trouble_of(Device::terminal, 0, "/dev/pts/4", "/dev/pts/4");
  shared.cause = PrinterTroubleCause::in_use;
  shared.holder = "process 4242, clacker";
  // EBUSY with the cause in_use gives a different line from EBUSY with the default cause, which
  // the table checks further down. As no holder is known, the usb backend is offered as a
  // question.
  PrinterTrouble usb_taken = trouble_of(Device::usb_printer, EBUSY, "/dev/usb/lp0", {});
  usb_taken.cause = PrinterTroubleCause::in_use;
  PrinterTrouble window = trouble_of(Device::terminal, 0, "/dev/pts/9", "/dev/pts/9");
  window.cause = PrinterTroubleCause::terminal_in_use;
  window.holder = "process 77, bash";
  // Opening a FIFO for writing without blocking gives ENXIO when nobody reads it, the same code a
  // missing port gives. The cause keeps the two apart.
  PrinterTrouble fifo = trouble_of(Device::other_device, ENXIO, "file:/tmp/f", "file:/tmp/f");
  fifo.cause = PrinterTroubleCause::fifo_without_reader;
  PrinterTrouble unread = trouble_of(Device::terminal, 0, "/dev/pts/3", "/dev/pts/3?timeout=1");
  unread.timeout_s = 1;
  unread.report.deadline_passed = true;
  unread.report.unsent_bytes = 20743;
  // An estimated count must read as one: "about 20743 bytes not read", where the stalled socket
  // has a plain "263 bytes not taken".
  unread.unsent_estimated = true;

  // The table copies the troubles, so every change to one of them has to be made above this point
  // to be tested.
  const std::vector<WordingCase> cases{
      {"a printer another typewriter holds", shared,
       "clacker: printer /dev/pts/4: in use by another program (process 4242, clacker); one "
       "typewriter prints on a printer at a time"},
      {"a usb printer held, by no one known", usb_taken,
       "clacker: printer /dev/usb/lp0: in use by another program (the printing system's usb "
       "backend?); one typewriter prints on a printer at a time"},
      {"a shell's window", window,
       "clacker: printer /dev/pts/9: a terminal in use, not a printer (the terminal of process "
       "77, bash); name the printer's own device, or print into clacker-paper (clacker-paper FILE "
       "-- clacker)"},
      {"a FIFO without its reader", fifo,
       "clacker: printer file:/tmp/f: a FIFO that no program reads; start the program that reads "
       "it first"},
      {"a pseudo-terminal whose reader stopped", unread,
       "clacker: printer /dev/pts/3: took nothing for 1 s (device timeout), about 20743 bytes not "
       "read; is it on-line, with paper and no jam?"},
      {"no access to a printer node", in_lp,
       "clacker: printer /dev/usb/lp0: permission denied; add yourself to the group lp (sudo "
       "adduser $USER lp), then log in again"},
      {"no access to a serial port", in_dialout,
       "clacker: printer serial:/dev/ttyS0: permission denied; add yourself to the group dialout "
       "(sudo adduser $USER dialout), then log in again"},
      {"a group no one should join", in_root, "clacker: printer /dev/mem: permission denied"},
      {"usb printer busy", trouble_of(Device::usb_printer, EBUSY, "/dev/usb/lp0", "/dev/usb/lp0"),
       "clacker: printer /dev/usb/lp0: busy; another program (the printing system's usb "
       "backend?) holds it"},
      {"serial port busy", trouble_of(Device::terminal, EBUSY, "/dev/ttyS0", "/dev/ttyS0"),
       "clacker: printer /dev/ttyS0: busy; another program holds it"},
      {"unplugged", trouble_of(Device::usb_printer, ENODEV, "/dev/usb/lp0", "/dev/usb/lp0"),
       "clacker: printer /dev/usb/lp0: no such device; is the printer on and plugged in? "
       "(LPT1=/dev/usb/lp0)"},
      {"nothing found with LPT1 unset", unset,
       "clacker: printer /dev/usb/lp0 or /dev/lp0: no such device; is the printer on and plugged "
       "in? (LPT1 is unset)"},
      {"file in a missing directory",
       trouble_of(Device::regular_file, ENOENT, "file:/no/paper.txt", "file:/no/paper.txt"),
       "clacker: printer file:/no/paper.txt: no such directory"},
      {"full disk", trouble_of(Device::regular_file, ENOSPC, "file:/p", "file:/p"),
       "clacker: printer file:/p: no space left on the disk"},
      {"stalled network printer", stalled,
       "clacker: printer socket://10.0.0.9: took nothing for 30 s (device timeout), 263 bytes not "
       "taken; is it on-line, with paper and no jam?"},
      {"off-line parallel printer", off_line,
       "clacker: printer /dev/lp0: off-line; is it on-line?"},
      {"bytes left at the end", left,
       "clacker: 785032 bytes were not taken by the printer socket://127.0.0.1:9100 (device "
       "timeout)"},
      {"the virtual printer's disk full", paper_disk_full,
       "clacker: printer /run/user/1000/clacker-paper-7.a1b2c3/lpt1: the virtual printer's disk "
       "is full; make room on the paper file's disk"},
      {"a byte lost to a reset at the end", reset_at_close,
       "clacker: 1 byte was not taken by the printer socket://p (the printer dropped the "
       "connection)"},
  };
  for (const WordingCase& c : cases) {
    // EXPECT lets the remaining rows run after a mismatch, and the row's name tells which wording
    // broke.
    EXPECT_EQ(describe_printer_trouble(c.trouble), c.line) << c.name;
  }
}

TEST(TerminalInUseRefusal, NamesTheValueSafelyAndWhoUsesTheTerminal) {
  EXPECT_EQ(terminal_in_use_refusal("/dev/pts/9", "process 77, bash"),
            "LPT1=/dev/pts/9 is a terminal in use, not a printer (the terminal of process 77, "
            "bash); name the printer's own device, or print into clacker-paper (clacker-paper FILE "
            "-- clacker)");
  // The escape byte becomes a question mark while the printable "[2J" after it stays, so the value
  // cannot drive the terminal it is shown on. Without a holder the parenthesis is dropped.
  // Searching backwards from position 0 gives 0 only if the text begins with this prefix.
  EXPECT_EQ(terminal_in_use_refusal("/dev/tty\x1b[2J", std::nullopt)
                .rfind("LPT1=/dev/tty?[2J is a terminal in use, not a printer; ", 0),
            0u);
}

}  // namespace
}  // namespace clacker::platform
