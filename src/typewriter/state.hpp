// The typewriter's state record and the counted loop its screens are built from.
#pragma once

#include <cmath>

#include "console/byte_string.hpp"

namespace clacker::typewriter {

struct TypewriterState {
  float repeat_offered = 0;  // 1 once a line has been printed: the repeat hint shows
  console::ByteString quote;
  console::ByteString blank_bar;  // 78 spaces: columns 79 and 80 are never touched
  float row_counter = 0;
  float delay_counter = 0;
  console::ByteString previous_line;
  console::ByteString entered_line;
};

// The test comes before the first pass; the counter holds limit + step afterwards.
template <typename Body>
void counted_loop(float& counter, float start, float limit, float step, Body&& body) {
  counter = start;
  while (step > 0 ? counter <= limit : counter >= limit) {
    body();
    counter += step;
  }
}

// A counter used as a row or column, rounded to the nearest whole number.
inline int as_position(float counter) {
  return static_cast<int>(std::rint(counter));
}

}  // namespace clacker::typewriter
