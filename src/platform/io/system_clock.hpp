// The monotonic clock, with sleeps to absolute deadlines so that waits do not drift.
#pragma once

#include "ports/clock_port.hpp"

namespace clacker::platform {

class SystemClock : public console::Clock {
 public:
  time_point now() override;
  void sleep_until(time_point deadline) override;
};

}  // namespace clacker::platform
