// The run-time errors and their message catalogue.
#pragma once

#include <cstdint>
#include <string_view>

namespace clacker::frame {

// The numbers of the errors that this system raises, each with its catalogue message.
enum class ErrorNumber : std::uint8_t {
  illegal_function_call = 5,
  overflow = 6,
  out_of_memory = 7,
  division_by_zero = 11,
  out_of_string_space = 14,
  string_formula_too_complex = 16,
  device_timeout = 24,
  device_fault = 25,
  out_of_paper = 27,
  device_io_error = 57,
  input_past_end_of_file = 62,
  device_unavailable = 68,
  permission_denied = 70,
};

// The catalogue text for error n, or "Unprintable error" for a number without one.
std::string_view error_message(ErrorNumber n);

}  // namespace clacker::frame
