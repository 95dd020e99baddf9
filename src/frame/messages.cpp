/*
 * Finds an error's text by searching a constant table from the top, with a fixed text when no row
 * matches.
 */
#include "frame/messages.hpp"

#include <array>
#include <utility>

namespace clacker::frame {

namespace {

// The size must grow with each new row: too many rows do not compile, too few leave entries of
// number 0 with empty text.
constexpr std::array<std::pair<ErrorNumber, std::string_view>, 13> kCatalogue{{
    {ErrorNumber::illegal_function_call, "Illegal function call"},
    {ErrorNumber::overflow, "Overflow"},
    {ErrorNumber::out_of_memory, "Out of memory"},
    {ErrorNumber::division_by_zero, "Division by zero"},
    {ErrorNumber::out_of_string_space, "Out of string space"},
    {ErrorNumber::string_formula_too_complex, "String formula too complex"},
    {ErrorNumber::device_timeout, "Device timeout"},
    {ErrorNumber::device_fault, "Device fault"},
    {ErrorNumber::out_of_paper, "Out of paper"},
    {ErrorNumber::device_io_error, "Device I/O error"},
    {ErrorNumber::input_past_end_of_file, "Input past end of file"},
    {ErrorNumber::device_unavailable, "Device unavailable"},
    {ErrorNumber::permission_denied, "Permission denied"},
}};

}  // namespace

// The view points at a string literal, so it stays valid for the whole run.
std::string_view error_message(ErrorNumber n) {
  for (const auto& [number, text] : kCatalogue) {
    if (number == n) return text;
  }
  return "Unprintable error";
}

}  // namespace clacker::frame
