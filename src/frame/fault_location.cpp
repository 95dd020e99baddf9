/*
 * Reduces a call site to two 16-bit numbers and formats them for the error report.
 */
#include "frame/fault_location.hpp"

#include <cstdio>
#include <string_view>

namespace clacker::frame {

FaultLocation location_of(const std::source_location& call) {
  std::string_view file = call.file_name();
  // Only the bare name is hashed, so the directory does not alter the segment.
  if (auto slash = file.rfind('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
  std::uint32_t hash = 2166136261u;  // FNV-1a, folded to 16 bits
  for (const char character : file) {
    hash = (hash ^ static_cast<unsigned char>(character)) * 16777619u;
  }
  const auto segment = static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFFu));
  const auto offset = static_cast<std::uint16_t>((call.line() << 4) | (call.column() & 0xFu));
  return {segment, offset};
}

std::string format_location(FaultLocation location) {
  // Nine characters and the closing null.
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X", location.segment, location.offset);
  return text;
}

}  // namespace clacker::frame
