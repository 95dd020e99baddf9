// A printer made of a pseudo-terminal: the program writes to the slave (give it path() as
// LPT1) and every byte it sends is collected from the master. The slave stays open here too, so
// the program's own open and close never hang the device up.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "harness/byte_log.hpp"
#include "harness/reader_thread.hpp"

namespace e2e {

class PtyPrinter {
 public:
  PtyPrinter();  // the slave in raw mode, so bytes arrive unchanged
  ~PtyPrinter();
  PtyPrinter(const PtyPrinter&) = delete;
  PtyPrinter& operator=(const PtyPrinter&) = delete;

  const std::string& path() const { return path_; }
  const ByteLog& received() const { return received_; }
  // Everything the program has written so far, none of it still in transit: safe for checking
  // that nothing (more) was sent once the program has ended.
  std::string bytes();

  // A printer that takes no more bytes (output suspended as by tcflow TCOOFF): the program's
  // writes block or find no room; resume() lets them through again.
  void stop();
  void resume();
  // A printer whose reader has stopped: what the program writes piles up in the pseudo-terminal
  // until the kernel's buffers are full.
  void stop_reading() { reading_ = false; }

 private:
  void read_waiting();  // from the reader thread and from bytes(), one at a time

  int master_fd_ = -1;
  int slave_fd_ = -1;
  std::string path_;
  std::mutex read_mutex_;
  std::atomic<bool> reading_{true};
  ByteLog received_;
  std::unique_ptr<ReaderThread> reader_;  // last: stops before the descriptors close
};

}  // namespace e2e
