/*
 * Polls the condition on the calling thread; done() runs at least once, even with no patience, and
 * again after each sleep.
 */
#include "harness/eventually.hpp"

#include <thread>

namespace e2e {

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds patience) {
  const auto give_up = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace e2e
