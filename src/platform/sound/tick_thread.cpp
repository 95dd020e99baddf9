#include "platform/sound/tick_thread.hpp"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <new>

namespace clacker::platform {
namespace {

// Long enough to be idle, short enough that a wait never hangs when the ticks stop under it.
constexpr std::chrono::milliseconds kLongestWait{50};

// The tick's own calls (the handler, a sound output's write) need little of a stack.
constexpr std::size_t kStack_bytes = 256 * 1024;

}  // namespace

TickThread::~TickThread() {
  {
    const std::lock_guard lock(mutex_);
    quitting_ = true;
  }
  changed_.notify_all();
  if (thread_running_) pthread_join(thread_, nullptr);
}

bool TickThread::start_thread() {
  const std::lock_guard lock(mutex_);
  if (thread_running_) return true;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(
      &attributes,
      std::max<std::size_t>(kStack_bytes, static_cast<std::size_t>(PTHREAD_STACK_MIN)));
  // Signals go to the program's own thread, where the handlers expect them.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  thread_running_ = pthread_create(&thread_, &attributes, &TickThread::run_thread, this) == 0;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  pthread_attr_destroy(&attributes);
  return thread_running_;
}

void* TickThread::run_thread(void* self) {
  static_cast<TickThread*>(self)->run();
  return nullptr;
}

void TickThread::start_ticks(console::TickHandler& handler) {
  // The program starts the thread at start; elsewhere a thread that cannot be had is memory
  // that cannot be had.
  if (!start_thread()) throw std::bad_alloc();
  {
    const std::lock_guard lock(mutex_);
    handler_ = &handler;
    running_ = true;
    ++run_number_;
    run_start_ = std::chrono::steady_clock::now();
    ticks_in_run_ = 0;
  }
  changed_.notify_all();
}

void TickThread::stop_ticks() {
  {
    const std::lock_guard lock(mutex_);
    running_ = false;
    ++run_number_;
  }
  changed_.notify_all();
}

void TickThread::wait_for_tick() {
  std::unique_lock lock(mutex_);
  const std::uint64_t seen = ticks_run_;
  changed_.wait_for(lock, kLongestWait, [&] { return ticks_run_ != seen || !running_; });
}

void TickThread::release(console::TickHandler& handler) {
  std::unique_lock lock(mutex_);
  if (handler_ != &handler) return;
  handler_ = nullptr;
  running_ = false;
  ++run_number_;
  changed_.notify_all();
  changed_.wait(lock, [&] { return !in_tick_; });
}

std::uint64_t TickThread::ticks_run() const {
  const std::lock_guard lock(mutex_);
  return ticks_run_;
}

void TickThread::run() {
  std::unique_lock lock(mutex_);
  while (!quitting_) {
    if (!running_ || handler_ == nullptr) {
      changed_.wait(lock);
      continue;
    }
    const std::uint64_t run = run_number_;
    const auto deadline = console::tick_deadline(run_start_, ticks_in_run_ + 1);
    if (changed_.wait_until(lock, deadline, [&] { return quitting_ || run_number_ != run; })) {
      continue;
    }
    ++ticks_in_run_;
    console::TickHandler* handler = handler_;
    in_tick_ = true;
    lock.unlock();
    handler->on_player_tick();
    lock.lock();
    in_tick_ = false;
    ++ticks_run_;
    changed_.notify_all();
  }
}

}  // namespace clacker::platform
