// Bytes that a fake device has received, appended by a reader thread and waited for by a test.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>

namespace e2e {

inline constexpr std::chrono::milliseconds default_timeout{10000};

// The test line that called a waiting function, so its failure points there.
using Here = std::source_location;

class ByteLog {
 public:
  void append(std::string_view bytes);
  std::string bytes() const;
  std::size_t size() const;

  // Waits until `done(bytes so far)` holds; on time-out fails the test, showing the bytes.
  bool wait_until(const std::function<bool(const std::string&)>& done,
                  std::chrono::milliseconds timeout = default_timeout,
                  std::string_view description = "the expected bytes",
                  Here here = Here::current()) const;
  bool wait_for_size(std::size_t count, std::chrono::milliseconds timeout = default_timeout,
                     Here here = Here::current()) const;
  bool wait_for_text(std::string_view text, std::chrono::milliseconds timeout = default_timeout,
                     Here here = Here::current()) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::string bytes_;
};

}  // namespace e2e
