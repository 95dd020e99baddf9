// The codes a frame shows in part of a row, as a string, for comparing screens in tests.
#pragma once

#include <string>

#include "ports/display_port.hpp"

namespace clacker::fakes {

inline std::string row_codes(const console::ScreenFrame& frame, int row, int from = 1,
                             int to = 80) {
  std::string codes;
  for (int column = from; column <= to; ++column) {
    codes.push_back(static_cast<char>(frame.at(row, column).code));
  }
  return codes;
}

}  // namespace clacker::fakes
