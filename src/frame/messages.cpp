#include "frame/messages.hpp"

#include <array>
#include <utility>

namespace clacker::frame {

namespace {

constexpr std::array<std::pair<int, std::string_view>, 13> kCatalogue{{
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {11, "Division by zero"},
    {14, "Out of string space"},
    {16, "String formula too complex"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {27, "Out of paper"},
    {57, "Device I/O error"},
    {62, "Input past end of file"},
    {68, "Device unavailable"},
    {70, "Permission denied"},
}};

}  // namespace

std::string_view error_message(int n) {
  for (const auto& [number, text] : kCatalogue) {
    if (number == n) return text;
  }
  return "Unprintable error";
}

}  // namespace clacker::frame
