// Waiting for a condition that another process brings about, without a timed assertion: the
// condition is asked every 10 ms until it holds or the patience runs out.
#pragma once

#include <chrono>
#include <functional>

namespace e2e {

// True once done() holds; false when it still does not after `patience`.
bool eventually(const std::function<bool()>& done,
                std::chrono::milliseconds patience = std::chrono::seconds(20));

}  // namespace e2e
