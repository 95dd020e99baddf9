// The typewriter's state record and the counted loop its screens are built from.
//
// Its numbers are single-precision floats, not ints or a bool, because the typewriter's record is
// defined that way: every counter and flag is a 32-bit float that only holds small whole numbers,
// so a counter left behind by a loop (limit + step) is exactly what the record says it is.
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
