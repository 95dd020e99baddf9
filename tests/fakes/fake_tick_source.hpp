// The player's tick on a FakeClock. Ticks run synchronously: when the test moves the clock past
// their deadlines, or one at a time when the player waits for a tick.
#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>

#include "fake_clock.hpp"
#include "ports/tone_port.hpp"

namespace clacker::fakes {

class FakeTickSource : public console::TickSource {
 public:
  explicit FakeTickSource(FakeClock& clock) : clock_(clock) {}

  void start_ticks(console::TickHandler& handler) override {
    handler_ = &handler;
    running_ = true;
    run_start_ = clock_.now();
    ticks_in_run_ = 0;
    ++starts_;
  }
  void stop_ticks() override { running_ = false; }
  // Moves the clock to the next tick and runs it; a wait with no ticks running cannot end, so
  // the test fails instead of hanging.
  void wait_for_tick() override {
    ++waits_;
    if (!running_) throw std::logic_error("waited for a tick while no ticks run");
    clock_.sleep_until(console::tick_deadline(run_start_, ticks_in_run_ + 1));
    run_due();
  }
  void release(console::TickHandler& handler) override {
    if (handler_ == &handler) {
      handler_ = nullptr;
      running_ = false;
    }
  }

  // Moves the clock on and runs every tick that falls due meanwhile.
  void advance(std::chrono::nanoseconds by) {
    clock_.advance(by);
    run_due();
  }
  // Runs up to n ticks, fewer when the ticks stop; returns how many ran.
  int run_ticks(int n) {
    int ran = 0;
    for (; ran < n && running_; ++ran) {
      clock_.sleep_until(console::tick_deadline(run_start_, ticks_in_run_ + 1));
      run_due();
    }
    return ran;
  }
  // Runs ticks until they stop; returns how many ran.
  std::int64_t run_until_stopped() {
    std::int64_t ran = 0;
    while (running_) ran += run_ticks(1);
    return ran;
  }

  bool running() const { return running_; }
  std::int64_t ticks_run() const { return ticks_run_; }
  int starts() const { return starts_; }
  int waits() const { return waits_; }

 private:
  void run_due() {
    while (running_ && console::tick_deadline(run_start_, ticks_in_run_ + 1) <= clock_.now()) {
      ++ticks_in_run_;
      ++ticks_run_;
      handler_->on_player_tick();
    }
  }

  FakeClock& clock_;
  console::TickHandler* handler_ = nullptr;
  bool running_ = false;
  FakeClock::time_point run_start_{};
  std::int64_t ticks_in_run_ = 0;
  std::int64_t ticks_run_ = 0;
  int starts_ = 0;
  int waits_ = 0;
};

}  // namespace clacker::fakes
