// A thread that waits for descriptors to become readable and hands each ready one to a handler,
// so a fake device keeps taking bytes while the test thread drives the program.
#pragma once

#include <functional>
#include <thread>
#include <vector>

namespace e2e {

class ReaderThread {
 public:
  // `watched` is asked on the thread before every wait; `on_readable` runs on the thread.
  ReaderThread(std::function<std::vector<int>()> watched, std::function<void(int fd)> on_readable);
  // Stops the thread and joins it; the handler is not called afterwards.
  ~ReaderThread();
  ReaderThread(const ReaderThread&) = delete;
  ReaderThread& operator=(const ReaderThread&) = delete;

 private:
  void run();

  std::function<std::vector<int>()> watched_;
  std::function<void(int fd)> on_readable_;
  int wake_fd_ = -1;  // an eventfd written to stop the thread
  std::thread thread_;
};

}  // namespace e2e
