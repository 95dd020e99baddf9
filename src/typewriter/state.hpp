// The typewriter's state record and the counted loop its screens are built from.
//
// Its counters and its flag are 32-bit floats, as the typewriter keeps them. Each value they take
// is a small whole number, which a float holds exactly: every loop makes exactly the passes its
// bounds name (the 200 pause passes set the opening's timing), a counter used as a row or column
// rounds to that very cell, and the flag compares with 0 as a bool would. No loop reads a counter
// left behind by another; each starts its own.
#pragma once

#include <cmath>

#include "console/byte_string.hpp"

namespace clacker::typewriter {

struct TypewriterState {
  // A flag kept as the record's float: 0 until a line is printed, then 1 (the repeat hint shows).
  float repeat_offered = 0;
  console::ByteString quote;
  console::ByteString blank_bar;  // 78 spaces: columns 79 and 80 are never touched
  float row_counter = 0;          // the counter of the loops over rows and columns
  float delay_counter = 0;        // the counter of the opening screen's pause loops
  console::ByteString previous_line;
  console::ByteString entered_line;
};

// The test comes before the first pass; the counter holds limit + step afterwards. It takes the
// record's own float counter, so that the value left in the record is the loop's.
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
