// The printer channel: the typewriter's output to paper, one byte per device write, with its own
// line width and column count. Opens the device at the first byte of the run, never before, and
// ends the program through raise_error at the first failure; bytes taken before it stay sent.
#pragma once

#include <cstdint>

#include "console/byte_string.hpp"
#include "frame/messages.hpp"
#include "ports/printer_port.hpp"

namespace clacker::console {

inline constexpr std::uint8_t kPrinterWidthDefault = 80;
inline constexpr std::uint8_t kPrinterWidthUnlimited = 255;

// The channel's record for the whole run.
struct PrinterChannelState {
  std::uint8_t printer_width = kPrinterWidthDefault;
  std::uint8_t printer_column = 0;  // printable bytes since the last carriage return
  bool printer_opened = false;      // the device is open while this is set
};

// The run-time error that a failure of the printer device ends the program with.
frame::ErrorNumber printer_error_number(PrinterFailure failure);

class PrinterChannel {
 public:
  explicit PrinterChannel(PrinterDevice& device);
  PrinterChannel(const PrinterChannel&) = delete;
  PrinterChannel& operator=(const PrinterChannel&) = delete;

  // The start-list step: width 80, column 0, not opened. Does not touch the device.
  void reset_channel();

  // Sends the text, breaking it after every printer_width printable bytes, then the line end
  // 13, 10, and returns once the device has taken it all. Starts on a fresh line first when the
  // text does not fit on the rest of this one.
  void print_line(const ByteString& text);

  // Sends one byte: a line feed follows every carriage return, and a line end follows the
  // printable byte that fills the line.
  void send_printer_byte(std::uint8_t byte);

  // The close-list step: closes the device if it was opened. Sends nothing.
  void close_printer();

  const PrinterChannelState& state() const { return state_; }

  // The bytes that print_line(text) puts on the wire from the state the channel is in now.
  std::size_t wire_length(const ByteString& text) const;

 private:
  bool fits(std::size_t length) const;
  // The bytes a line hands to the channel, in order: a carriage return first where the text
  // does not fit on the line begun, the text, then the line end. print_line sends them,
  // wire_length counts what they become on the wire.
  template <typename Each>
  void walk_line(const ByteString& text, Each each) const;
  void open_device();
  void write_byte(std::uint8_t byte);
  [[noreturn]] void fail_closing(PrinterFailure failure);

  PrinterDevice& device_;
  PrinterChannelState state_;
};

}  // namespace clacker::console
