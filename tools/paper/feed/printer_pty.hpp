// The printer itself: a pseudo-terminal in raw mode, and the name it goes by. The name given as
// LPT1 is a symbolic link to the terminal in a private directory of its own (under
// $XDG_RUNTIME_DIR, else $TMPDIR or /tmp), removed at the end, so that an LPT1 left over from an
// ended run names nothing rather than a terminal that another program may have by then. Beside
// the link stands the paper's status for the typewriter to read before each line
// (platform/printer/virtual_printer_status.hpp), made at open and then only rewritten in place,
// and whose the link is, held locked for the run's whole life, so that the typewriter never
// prints through a link whose run has ended (platform/printer/virtual_printer_owner.hpp).
// Directories that runs killed outright left are removed at the next start.
#pragma once

#include <memory>
#include <string>

#include "platform/printer/virtual_printer_owner.hpp"
#include "platform/printer/virtual_printer_status.hpp"

namespace clacker::paper {

class PrinterPty {
 public:
  // Opens the terminal, its name and its status (ready); nullptr with failure set to what
  // failed. keep_open holds
  // the terminal's other side open, so that the printer stays while writers come and go.
  static std::unique_ptr<PrinterPty> open(bool keep_open, std::string& failure);
  ~PrinterPty();  // closes the terminal and removes its name
  PrinterPty(const PrinterPty&) = delete;
  PrinterPty& operator=(const PrinterPty&) = delete;

  int master() const { return master_; }
  const std::string& device() const { return device_; }  // /dev/pts/N
  const std::string& path() const { return path_; }      // the value for LPT1
  // Rewrites the status when the paper's state has changed; a status that cannot be written
  // is tried again at the next call.
  void tell_paper(platform::VirtualPaper paper);

 private:
  PrinterPty() = default;
  // Writes the owner file beside the link and locks it; false with failure set.
  bool take_ownership(std::string& failure);

  int master_ = -1;
  int keeper_ = -1;
  std::string device_;
  std::string directory_;
  std::string path_;
  std::string status_path_;
  int status_ = -1;
  std::string owner_path_;
  int owner_ = -1;  // its lock is held while the run lives
  platform::VirtualPaper told_ = platform::VirtualPaper::ready;
};

}  // namespace clacker::paper
