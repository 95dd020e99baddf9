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

void PrinterChannel::reset_channel() {
  state_ = PrinterChannelState{};
}

bool PrinterChannel::fits(std::size_t length) const {
  if (state_.printer_width == kPrinterWidthUnlimited) return true;
  if (length >= kNeverFitsLength) return false;
  if (state_.printer_column > state_.printer_width) return false;
  return length <= static_cast<std::size_t>(state_.printer_width - state_.printer_column);
}

void PrinterChannel::print_line(const ByteString& text) {
  if (state_.printer_column != 0 && !fits(text.size())) send_printer_byte(kCarriageReturn);
  for (std::size_t index = 0; index < text.size(); ++index) send_printer_byte(text[index]);
  send_printer_byte(kCarriageReturn);
  // The line counts as printed only once the printer has it all.
  raise_on_failure(device_.printer_device_wait_taken());
}

void PrinterChannel::send_printer_byte(std::uint8_t byte) {
  if (!state_.printer_opened) open_device();

  if (byte >= kFirstPrintable) {
    ++state_.printer_column;
  } else if (byte == kCarriageReturn) {
    state_.printer_column = 0;
  } else if (byte == kBackspace && state_.printer_column > 0) {
    --state_.printer_column;
  }

  write_byte(byte);
  if (byte == kCarriageReturn) write_byte(kLineFeed);

  if (byte >= kFirstPrintable && state_.printer_width != kPrinterWidthUnlimited &&
      state_.printer_column >= state_.printer_width) {
    write_byte(kCarriageReturn);
    write_byte(kLineFeed);
    state_.printer_column = 0;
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
