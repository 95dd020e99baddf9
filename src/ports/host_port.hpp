// What the frame needs of the host: console checks, break checking, the keyboard flush of the
// break, and raw standard output for reports when nothing better is installed.
#pragma once

#include <string_view>

namespace clacker::frame {

class HostPort {
 public:
  virtual ~HostPort() = default;
  virtual bool standard_output_is_console() = 0;
  virtual bool standard_input_is_console() = 0;
  // Saves the terminal's signal-key setting and switches it off; the restore puts it back.
  virtual void switch_break_checking_off() = 0;
  virtual void restore_break_checking() = 0;
  virtual void discard_keystrokes() = 0;
  virtual void write_standard_output(std::string_view bytes) = 0;
};

// Where the frame's reports are written: at the screen's cursor, or to redirected output.
class ReportOutput {
 public:
  virtual ~ReportOutput() = default;
  virtual void write_report_text(std::string_view text) = 0;
  virtual void write_report_line_end() = 0;
};

}  // namespace clacker::frame
