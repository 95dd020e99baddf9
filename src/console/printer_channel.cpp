/*
 * Sends bytes to a printer device while counting the column, so that lines break at the set width.
 * print_line first works out the number of bytes on the wire from a copy of the state and
 * announces it, then repeats the same walk for real and waits for the device. Each byte of the
 * walk goes through send_printer_byte, which opens the device on first use. The column and the
 * open flag live in state_, which print_line shares with direct calls of send_printer_byte.
 */
#include "console/printer_channel.hpp"

#include "frame/program_end.hpp"

namespace clacker::console {

namespace {

constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kFirstPrintable = 32;
// Texts this long never fit, whatever the column.
constexpr std::size_t kNeverFitsLength = 256;

void raise_on_failure(PrinterFailure failure) {
  if (failure != PrinterFailure::none) frame::raise_error(printer_error_number(failure));
}

// Moves the column past one byte sent: true when the byte fills the line, which then breaks.
bool advance_column(PrinterChannelState& state, std::uint8_t byte) {
  if (byte >= kFirstPrintable) {
    ++state.printer_column;
  } else if (byte == kCarriageReturn) {
    state.printer_column = 0;
  } else if (byte == kBackspace && state.printer_column > 0) {
    // The test above keeps the unsigned column from going below 0.
    --state.printer_column;
  }
  if (byte >= kFirstPrintable && state.printer_width != kPrinterWidthUnlimited &&
      state.printer_column >= state.printer_width) {
    // Reset here because the line end is written with write_byte, which does not count columns. At
    // width 80 the 80th printable byte gets here.
    state.printer_column = 0;
    return true;
  }
  return false;
}

// The bytes on the wire for one byte sent: itself, a line feed after a carriage return, a line
// end after the byte that fills the line.
std::size_t wire_bytes_of(PrinterChannelState& state, std::uint8_t byte) {
  const bool breaks = advance_column(state, byte);
  // The byte that fills a line costs 3, a carriage return 2, any other byte 1.
  return 1 + (byte == kCarriageReturn ? 1 : 0) + (breaks ? 2 : 0);
}

}  // namespace

frame::ErrorNumber printer_error_number(PrinterFailure failure) {
  using frame::ErrorNumber;
  switch (failure) {
    case PrinterFailure::unavailable:
      return ErrorNumber::device_unavailable;
    case PrinterFailure::not_ready:
      return ErrorNumber::device_timeout;
    case PrinterFailure::out_of_paper:
      return ErrorNumber::out_of_paper;
    case PrinterFailure::write_fault:
      return ErrorNumber::device_fault;
    case PrinterFailure::write_protected:
      return ErrorNumber::permission_denied;
    case PrinterFailure::none:  // not a failure: a device that says so has failed to say why
    case PrinterFailure::other:
      break;
  }
  return ErrorNumber::device_io_error;
}

PrinterChannel::PrinterChannel(PrinterDevice& device) : device_(device) {}

// This forgets an open device without closing it, so close_printer has to come first if one is
// open.
void PrinterChannel::reset_channel() {
  state_ = PrinterChannelState{};
}

bool PrinterChannel::fits(std::size_t length) const {
  if (state_.printer_width == kPrinterWidthUnlimited) return true;
  if (length >= kNeverFitsLength) return false;
  // Without this test the difference below could be negative and turn into a huge unsigned length.
  // At width 80 and column 70, 10 bytes fit and 11 do not.
  if (state_.printer_column > state_.printer_width) return false;
  return length <= static_cast<std::size_t>(state_.printer_width - state_.printer_column);
}

template <typename Each>
void PrinterChannel::walk_line(const ByteString& text, Each each) const {
  // At column 0 the line is already fresh; a text too long for it simply breaks as it fills.
  if (state_.printer_column != 0 && !fits(text.size())) each(kCarriageReturn);
  for (std::size_t index = 0; index < text.size(); ++index) each(text[index]);
  each(kCarriageReturn);
}

std::size_t PrinterChannel::wire_length(const ByteString& text) const {
  PrinterChannelState state = state_;
  std::size_t bytes = 0;
  // At width 80 from column 0, a text of 100 printable bytes makes 104: the 100, 2 for the break
  // after the 80th and 2 for the line end.
  walk_line(text, [&](std::uint8_t byte) { bytes += wire_bytes_of(state, byte); });
  return bytes;
}

void PrinterChannel::print_line(const ByteString& text) {
  // Counted before sending, which moves the column and would change the result.
  device_.printer_line_begins(wire_length(text));
  walk_line(text, [this](std::uint8_t byte) { send_printer_byte(byte); });
  // The line counts as printed only once the printer has it all.
  raise_on_failure(device_.printer_device_wait_taken());
}

void PrinterChannel::send_printer_byte(std::uint8_t byte) {
  if (!state_.printer_opened) open_device();

  const bool breaks = advance_column(state_, byte);
  write_byte(byte);
  if (byte == kCarriageReturn) write_byte(kLineFeed);
  if (breaks) {
    write_byte(kCarriageReturn);
    write_byte(kLineFeed);
  }
}

void PrinterChannel::close_printer() {
  if (!state_.printer_opened) return;
  state_.printer_opened = false;
  device_.printer_device_close();
}

void PrinterChannel::open_device() {
  raise_on_failure(device_.printer_device_open());

  const PrinterDeviceQuery query = device_.printer_device_query();
  // The device is open by now but printer_opened is not yet set, so close_printer would skip it;
  // each refusal below has to close it itself.
  if (!query.character_device) fail_closing(PrinterFailure::unavailable);
  if (query.raw_mode_failure != PrinterFailure::none) fail_closing(query.raw_mode_failure);
  if (!query.network_printer && !device_.printer_port_present()) {
    fail_closing(PrinterFailure::unavailable);
  }
  state_.printer_opened = true;
}

void PrinterChannel::write_byte(std::uint8_t byte) {
  raise_on_failure(device_.printer_device_write(byte));
}

void PrinterChannel::fail_closing(PrinterFailure failure) {
  device_.printer_device_close();
  frame::raise_error(printer_error_number(failure));
}

}  // namespace clacker::console
