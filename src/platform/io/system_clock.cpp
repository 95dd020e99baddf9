/*
 * Reads and sleeps on one monotonic clock, so changes to the wall time move no deadline.
 */
#include "platform/io/system_clock.hpp"

#include <time.h>

#include <cerrno>

namespace clacker::platform {

SystemClock::time_point SystemClock::now() {
  return std::chrono::steady_clock::now();
}

void SystemClock::sleep_until(time_point deadline) {
  // steady_clock is CLOCK_MONOTONIC on Linux.
  const auto since_epoch = deadline.time_since_epoch();
  // A deadline at 2.5 s becomes tv_sec 2 and tv_nsec 500000000.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  timespec at{};
  at.tv_sec = static_cast<time_t>(seconds.count());
  at.tv_nsec = static_cast<long>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count());
  // The time is absolute, so a sleep interrupted by a signal resumes unchanged.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}

}  // namespace clacker::platform
