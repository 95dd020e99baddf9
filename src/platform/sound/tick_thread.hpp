// The player's tick on Linux: one thread, started with the first run of ticks and kept for the
// whole process, that sleeps to absolute deadlines on the monotonic clock, so that lengths do not
// drift, and idles on a condition variable while no ticks run. It never calls the handler with its
// own lock held, so the handler may stop the ticks from inside a tick.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "ports/tone_port.hpp"

namespace clacker::platform {

class TickThread final : public console::TickSource {
 public:
  TickThread() = default;
  // Ends and joins the thread; no handler must be installed by then.
  ~TickThread() override;
  TickThread(const TickThread&) = delete;
  TickThread& operator=(const TickThread&) = delete;

  void start_ticks(console::TickHandler& handler) override;
  void stop_ticks() override;
  void wait_for_tick() override;
  void release(console::TickHandler& handler) override;

  // Ticks run since the thread began; for tests.
  std::uint64_t ticks_run() const;

 private:
  void run();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  console::TickHandler* handler_ = nullptr;
  bool running_ = false;
  bool quitting_ = false;
  bool in_tick_ = false;
  std::uint64_t run_number_ = 0;
  std::chrono::steady_clock::time_point run_start_{};
  std::int64_t ticks_in_run_ = 0;
  std::uint64_t ticks_run_ = 0;
  std::thread thread_;
};

}  // namespace clacker::platform
