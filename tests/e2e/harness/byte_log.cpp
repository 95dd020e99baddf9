/*
 * Collects received bytes under a mutex and lets tests block until they satisfy a condition. An
 * append wakes the waiters, and the size and text waits both go through wait_until, which reports
 * a time-out as a test failure at the caller's line.
 */
#include "harness/byte_log.hpp"

#include <gtest/gtest.h>

#include "harness/terminal.hpp"

namespace e2e {

void ByteLog::append(std::string_view bytes) {
  {
    std::lock_guard lock(mutex_);
    bytes_.append(bytes);
  }
  // Notified after the lock is released, so a woken waiter does not at once block on the mutex.
  changed_.notify_all();
}

std::string ByteLog::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

std::size_t ByteLog::size() const {
  std::lock_guard lock(mutex_);
  return bytes_.size();
}

bool ByteLog::wait_until(const std::function<bool(const std::string&)>& done,
                         std::chrono::milliseconds timeout, std::string_view description,
                         Here here) const {
  std::unique_lock lock(mutex_);
  // The condition is tested before sleeping, so bytes that came earlier count. It runs with the
  // mutex held, so `done` must not call this log's own methods.
  if (changed_.wait_for(lock, timeout, [&] { return done(bytes_); })) return true;
  ADD_FAILURE_AT(here.file_name(), here.line())
      << "timed out after " << timeout.count() << " ms waiting for " << description << "; received "
      << bytes_.size() << " bytes: \"" << printable(bytes_) << "\"";
  return false;
}

bool ByteLog::wait_for_size(std::size_t count, std::chrono::milliseconds timeout, Here here) const {
  return wait_until([count](const std::string& bytes) { return bytes.size() >= count; }, timeout,
                    std::to_string(count) + " bytes", here);
}

bool ByteLog::wait_for_text(std::string_view text, std::chrono::milliseconds timeout,
                            Here here) const {
  return wait_until(
      [text](const std::string& bytes) { return bytes.find(text) != std::string::npos; }, timeout,
      "\"" + printable(text) + "\"", here);
}

}  // namespace e2e
