// A network printer on the loopback interface: listens on 127.0.0.1 at a port of the system's
// choosing, takes one connection after another and collects every byte received. It can hang
// up after a given number of bytes, as a printer that drops the connection does.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "harness/byte_log.hpp"
#include "harness/reader_thread.hpp"

namespace e2e {

class TcpPrinter {
 public:
  // With close_after, each connection is closed once that many bytes came over it; bytes
  // beyond them are not collected.
  explicit TcpPrinter(std::optional<std::size_t> close_after = std::nullopt);
  ~TcpPrinter();
  TcpPrinter(const TcpPrinter&) = delete;
  TcpPrinter& operator=(const TcpPrinter&) = delete;

  int port() const { return port_; }
  std::string address() const;  // "socket://127.0.0.1:PORT", a value for LPT1
  const ByteLog& received() const { return received_; }
  // Everything that has reached this end so far, the socket's buffer read out first.
  std::string bytes();
  int connections() const { return connections_; }

 private:
  // Both under handler_mutex_. read_chunk: true while the connection may have more.
  void on_readable(int fd);
  bool read_chunk();

  std::mutex handler_mutex_;
  std::optional<std::size_t> close_after_;
  int listen_fd_ = -1;
  int port_ = 0;
  int connection_fd_ = -1;
  std::size_t connection_bytes_ = 0;  // received over the current connection
  std::atomic<int> connections_ = 0;
  ByteLog received_;
  std::unique_ptr<ReaderThread> reader_;  // last: stops before the descriptors close
};

}  // namespace e2e
