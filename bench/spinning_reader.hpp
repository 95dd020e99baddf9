// The reading end of a printer for timing it: a pseudo-terminal or a TCP listener whose reader
// never sleeps. It spins on non-blocking reads and stamps every read's arrival, so that the time
// from a line's first byte to its last is the writer's pace, not the reader's wake-ups: on a busy
// machine a sleeping reader finds whole lines at once and times them as taking no time at all.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

class SpinningReader {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Kind { pseudo_terminal, tcp };

  // A pseudo-terminal in raw mode (path() for the writers), or a listener on 127.0.0.1 that takes
  // one connection after another (port()).
  explicit SpinningReader(Kind kind);
  ~SpinningReader();
  SpinningReader(const SpinningReader&) = delete;
  SpinningReader& operator=(const SpinningReader&) = delete;

  const std::string& path() const { return path_; }
  int port() const { return port_; }

  std::size_t size() const;
  std::string bytes() const;
  // When the read that brought byte `index` returned.
  Clock::time_point arrival_of(std::size_t index) const;
  // Waits until `done(bytes so far)` holds; false after `timeout`.
  bool wait_until(const std::function<bool(const std::string&)>& done,
                  std::chrono::milliseconds timeout) const;

 private:
  void spin();

  int master_fd_ = -1;  // pseudo-terminal: the reading side
  int slave_fd_ = -1;   // held open, so that writers coming and going never hang it up
  int listen_fd_ = -1;  // tcp
  std::string path_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::string bytes_;
  std::vector<std::pair<std::size_t, Clock::time_point>> reads_;  // (size after it, when)
  std::atomic<bool> stop_{false};
  std::thread thread_;  // last: started once the rest is ready
};

}  // namespace bench
