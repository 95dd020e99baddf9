/*
 * Passes bytes from one thread to a worker thread through a single buffer. One mutex covers the
 * buffer and the flags beside it, the condition variable wakes the worker, and an eventfd shows a
 * polling loop that the worker is done. start() comes first, then add() on one side and take() on
 * the other, and finish() joins.
 */
#include "paper/handover/byte_hand_over.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <new>
#include <system_error>
#include <utility>

namespace clacker::paper {

ByteHandOver::ByteHandOver() : ended_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ByteHandOver::~ByteHandOver() {
  finish();
  if (ended_ >= 0) close(ended_);
}

std::string ByteHandOver::start(std::function<void()> work) {
  try {
    thread_ = std::thread([this, work = std::move(work)] {
      work();
      if (ended_ >= 0) static_cast<void>(eventfd_write(ended_, 1));
    });
    return {};
  } catch (const std::system_error& error) {
    // No thread will ever take the bytes, so add() must drop them, and the write below stands in
    // for the worker's own.
    stop();
    if (ended_ >= 0) static_cast<void>(eventfd_write(ended_, 1));
    return error.code().message();
  }
}

void ByteHandOver::add(std::string_view bytes, bool wake) noexcept {
  if (bytes.empty()) return;
  {
    const std::lock_guard lock(mutex_);
    if (stopped_ || starved_) return;
    try {
      pending_.append(bytes);
    } catch (const std::bad_alloc&) {
      starved_ = true;
      // The swap gives the memory back, which clear() need not do.
      std::string().swap(pending_);
    }
    // A starved hand-over wakes the worker even unasked, so that it meets the exception.
    wake = wake || starved_;
    due_ = due_ || wake;
  }
  if (wake) wake_.notify_one();
}

void ByteHandOver::end() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
}

void ByteHandOver::finish() {
  if (!thread_.joinable()) return;
  end();
  thread_.join();
}

ByteHandOver::Taken ByteHandOver::take(std::optional<Clock::time_point> until) {
  std::unique_lock lock(mutex_);
  const auto due = [this] { return due_ || stopping_ || starved_; };
  if (until) {
    wake_.wait_until(lock, *until, due);
  } else {
    wake_.wait(lock, due);
  }
  return take_locked();
}

ByteHandOver::Taken ByteHandOver::take_now() {
  const std::lock_guard lock(mutex_);
  return take_locked();
}

ByteHandOver::Taken ByteHandOver::take_locked() {
  if (starved_) throw std::bad_alloc();
  due_ = false;
  // stopping_ stays set, so a later take() returns at once instead of waiting.
  return {std::exchange(pending_, {}), stopping_};
}

void ByteHandOver::stop() {
  const std::lock_guard lock(mutex_);
  stopped_ = true;
  std::string().swap(pending_);
}

}  // namespace clacker::paper
