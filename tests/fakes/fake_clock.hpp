// A clock that moves only when the test moves it; sleeping moves it to the deadline at once.
#pragma once

#include <chrono>

#include "ports/clock_port.hpp"

namespace clacker::fakes {

class FakeClock : public console::Clock {
 public:
  time_point now() override { return now_; }
  void sleep_until(time_point deadline) override {
    if (deadline > now_) now_ = deadline;
  }
  void advance(std::chrono::nanoseconds by) { now_ += by; }

 private:
  time_point now_{std::chrono::seconds(1000)};
};

}  // namespace clacker::fakes
