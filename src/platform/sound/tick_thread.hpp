// The player's tick on Linux: one thread, started at start (or else with the first run of ticks)
// and kept for the whole process, on a small stack of its own so that a tight address space
// still holds it, that sleeps to absolute deadlines on the monotonic clock, so that lengths do not
// drift, and idles on a condition variable while no ticks run. It never calls the handler with its
// own lock held, so the handler may stop the ticks from inside a tick.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include <pthread.h>

#include "ports/tone_port.hpp"

namespace clacker::platform {

class TickThread final : public console::TickSource {
 public:
  TickThread() = default;
  // Ends and joins the thread; no handler must be installed by then.
  ~TickThread() override;
  TickThread(const TickThread&) = delete;
  TickThread& operator=(const TickThread&) = delete;

  // Starts the thread now, so that no shortage can keep it from the first tone. False when the
  // host cannot give it (memory, or the limit on processes); true once it runs.
  bool start_thread();

  void start_ticks(console::TickHandler& handler) override;
  void stop_ticks() override;
  void wait_for_tick() override;
  void release(console::TickHandler& handler) override;

  // Ticks run since the thread began; for tests.
  std::uint64_t ticks_run() const;

 private:
  void run();
  static void* run_thread(void* self);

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
  pthread_t thread_{};
  bool thread_running_ = false;
};

}  // namespace clacker::platform
