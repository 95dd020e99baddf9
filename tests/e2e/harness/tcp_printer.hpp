// A network printer on the loopback interface: listens on 127.0.0.1 at a port of the system's
// choosing, takes one connection after another and collects every byte received. It can hang
// up after a given number of bytes, as a printer that drops the connection does, or stop reading,
// as a printer with a paper jam does, with as little memory as a small printer has.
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

// A port on 127.0.0.1 that nothing listened on a moment ago: for a server the test starts, or
// for a printer that refuses the connection.
int unused_loopback_port();

struct TcpPrinterOptions {
  // Each connection is closed once that many bytes came over it; bytes beyond are not collected.
  std::optional<std::size_t> close_after;
  // Reading stops once that many bytes came over the connection, which stays open.
  std::optional<std::size_t> stop_after;
  // The receive buffer of every connection (the kernel's smallest is about 2 KiB).
  std::optional<int> receive_buffer;
};

class TcpPrinter {
 public:
  explicit TcpPrinter(std::optional<std::size_t> close_after = std::nullopt)
      : TcpPrinter(TcpPrinterOptions{close_after, std::nullopt, std::nullopt}) {}
  explicit TcpPrinter(TcpPrinterOptions options);
  ~TcpPrinter();
  TcpPrinter(const TcpPrinter&) = delete;
  TcpPrinter& operator=(const TcpPrinter&) = delete;

  int port() const { return port_; }
  std::string address() const;  // "socket://127.0.0.1:PORT", a value for LPT1
  const ByteLog& received() const { return received_; }
  // Everything that has reached this end so far, the socket's buffer read out first.
  std::string bytes();
  int connections() const { return connections_; }
  // What has arrived on the connection and not been read, 0 without one.
  int unread_bytes();
  // What the program has sent that this printer's kernel has not acknowledged (the send queue of
  // the program's end of the connection, as the system's TCP table shows it); 0 without one.
  int unacknowledged();
  // Drops the connection with a reset, as a printer that is switched off mid-job.
  void reset();

 private:
  // Both under handler_mutex_. read_chunk: true while the connection may have more.
  void on_readable(int fd);
  bool read_chunk();
  bool stopped() const;

  std::mutex handler_mutex_;
  TcpPrinterOptions options_;
  int listen_fd_ = -1;
  int port_ = 0;
  int connection_fd_ = -1;
  std::size_t connection_bytes_ = 0;  // received over the current connection
  std::atomic<int> connections_ = 0;
  ByteLog received_;
  std::unique_ptr<ReaderThread> reader_;  // last: stops before the descriptors close
};

}  // namespace e2e
