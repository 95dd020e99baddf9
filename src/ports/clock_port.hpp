// Monotonic time for pauses, and a way to wait until a moment.
#pragma once

#include <chrono>

namespace clacker::console {

class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual time_point now() = 0;
  virtual void sleep_until(time_point deadline) = 0;
};

}  // namespace clacker::console
