// Bytes handed from clacker-paper's loop to a thread of its own that works on them (the PDF's
// drawing, the page printing), so that the loop never waits for that work: the loop adds bytes
// and returns at once, the thread takes what has come since it last looked, with the lock let go
// while it works. The thread ends by returning; ended() is then readable, for the loop's poll.
//
// Memory that runs out while the loop adds marks the hand-over starved: it keeps nothing more,
// and the thread's next take() throws std::bad_alloc, so that the shortage ends the work and
// never the loop. A thread that has stopped for good says so (stop()); what waits is dropped and
// add() keeps nothing from then on.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace clacker::paper {

class ByteHandOver {
 public:
  using Clock = std::chrono::steady_clock;

  ByteHandOver();
  ~ByteHandOver();  // finish()
  ByteHandOver(const ByteHandOver&) = delete;
  ByteHandOver& operator=(const ByteHandOver&) = delete;

  // Runs `work` on a thread of its own; ended() becomes readable as it returns. Empty, or why
  // the thread cannot start: then the hand-over is stopped and ended() is readable at once.
  // Once, after everything `work` uses is ready.
  std::string start(std::function<void()> work);

  // The loop's side. Keeps the bytes; `wake`: the thread is to take them now, else they wait for
  // the next wake or the end. Never throws.
  void add(std::string_view bytes, bool wake) noexcept;
  // Asks for the end and returns at once: the thread's next take() is its last.
  void end();
  // Tells the thread that the end waits for nothing more; an atomic flag it reads between steps.
  void give_up() { given_up_ = true; }
  // A descriptor that polls readable once the thread has ended, or -1 when there is none.
  int ended() const { return ended_; }
  // end(), then waits for the thread.
  void finish();

  // The thread's side.
  struct Taken {
    std::string bytes;  // what came since the last take
    bool last = false;  // the end was asked for: nothing more will come
  };
  // Waits until bytes are due (a wake), the end is asked for or `until` passes, and takes what
  // has come; throws std::bad_alloc once add() could not keep bytes.
  Taken take(std::optional<Clock::time_point> until = std::nullopt);
  // Takes what has come without waiting; throws as take() does.
  Taken take_now();
  bool given_up() const { return given_up_; }
  // The thread takes no more: what waits is dropped and add() keeps nothing from now on.
  void stop();

 private:
  Taken take_locked();

  std::atomic<bool> given_up_{false};
  int ended_ = -1;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::string pending_;  // bytes not yet taken by the thread
  bool due_ = false;     // a wake came since the last take
  bool stopping_ = false;
  bool starved_ = false;  // add() could not keep bytes
  bool stopped_ = false;  // the thread takes no more
  std::thread thread_;
};

}  // namespace clacker::paper
