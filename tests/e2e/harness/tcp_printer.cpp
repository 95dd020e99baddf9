/*
 * Collects what a client sends over a loopback connection, on a background reader, while the test
 * looks at the result from its own thread. The reader watches the listening socket while
 * connection_fd_ is -1 and the connection otherwise. read_chunk moves bytes into received_ and
 * puts connection_fd_ back to -1 when the connection ends, which lets the next client be accepted.
 * handler_mutex_ guards this state, because bytes(), unread_bytes() and reset() use the connection
 * from the caller's thread.
 */
#include "harness/tcp_printer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "harness/system_error.hpp"

namespace e2e {

TcpPrinter::TcpPrinter(TcpPrinterOptions options) : options_(options) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw_system_error("socket");
  // Set on the listening socket, so that each connection starts with it.
  if (options_.receive_buffer &&
      setsockopt(listen_fd_, SOL_SOCKET, SO_RCVBUF, &*options_.receive_buffer, sizeof(int)) != 0) {
    throw_system_error("SO_RCVBUF");
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname below reads back which one it chose.
  address.sin_port = 0;
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw_system_error("bind");
  if (listen(listen_fd_, 4) != 0) throw_system_error("listen");
  socklen_t length = sizeof address;
  if (getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw_system_error("getsockname");
  }
  port_ = ntohs(address.sin_port);
  reader_ = std::make_unique<ReaderThread>(
      [this] {
        std::lock_guard lock(handler_mutex_);
        // One connection at a time, as a printer serves one job at a time.
        if (connection_fd_ < 0) return std::vector<int>{listen_fd_};
        // With no descriptor to watch, further bytes stay in the kernel's receive buffer, where
        // unread_bytes() counts them.
        if (stopped()) return std::vector<int>{};
        return std::vector<int>{connection_fd_};
      },
      [this](int fd) {
        std::lock_guard lock(handler_mutex_);
        on_readable(fd);
      });
}

TcpPrinter::~TcpPrinter() {
  // Explicit, because members are destroyed only after this body, when both descriptors would
  // already be closed under the reader.
  reader_.reset();
  if (connection_fd_ >= 0) close(connection_fd_);
  close(listen_fd_);
}

std::string TcpPrinter::address() const {
  return "socket://127.0.0.1:" + std::to_string(port_);
}

std::string TcpPrinter::bytes() {
  std::lock_guard lock(handler_mutex_);
  while (connection_fd_ >= 0 && read_chunk()) {
  }
  return received_.bytes();
}

void TcpPrinter::on_readable(int fd) {
  if (fd != listen_fd_) {
    read_chunk();
    return;
  }
  connection_fd_ = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  // The limits in options_ count per connection, so the count starts again while received_ keeps
  // growing.
  connection_bytes_ = 0;
  if (connection_fd_ >= 0) ++connections_;
}

int TcpPrinter::unread_bytes() {
  std::lock_guard lock(handler_mutex_);
  int unread = 0;
  if (connection_fd_ >= 0 && ioctl(connection_fd_, FIONREAD, &unread) != 0) return 0;
  return unread;
}

int TcpPrinter::unacknowledged() {
  // Rows read "sl local rem st tx_queue:rx_queue ...", addresses as hex IP:PORT.
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  char wanted_remote[16];
  // The program's end has this printer's port as its remote port, which tells its row from the
  // printer's own: port 40000 is looked for as ":9C40". State 01 is an established connection.
  std::snprintf(wanted_remote, sizeof wanted_remote, ":%04X", static_cast<unsigned>(port_));
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    fields >> slot >> local >> remote >> state >> queues;
    if (!remote.ends_with(wanted_remote) || state != "01") continue;
    // The send queue is the hex number before the colon: 00000A00:00000000 gives 2560.
    return static_cast<int>(std::stoul(queues.substr(0, queues.find(':')), nullptr, 16));
  }
  return 0;
}

void TcpPrinter::reset() {
  std::lock_guard lock(handler_mutex_);
  if (connection_fd_ < 0) return;
  // Lingering for zero seconds makes close send a reset instead of ending the connection in the
  // normal way.
  const linger abort{1, 0};
  setsockopt(connection_fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  close(connection_fd_);
  connection_fd_ = -1;
}

bool TcpPrinter::stopped() const {
  return options_.stop_after && connection_bytes_ >= *options_.stop_after;
}

bool TcpPrinter::read_chunk() {
  if (stopped()) return false;
  std::array<char, 4096> buffer{};
  std::size_t wanted = buffer.size();
  // Capping the read keeps the count from passing a limit, so these subtractions cannot wrap. With
  // close_after 5000 the reads take at most 4096 and then 904 bytes; with 0 nothing is read and
  // the connection closes below.
  if (options_.close_after) wanted = std::min(wanted, *options_.close_after - connection_bytes_);
  if (options_.stop_after) wanted = std::min(wanted, *options_.stop_after - connection_bytes_);
  const ssize_t count = wanted == 0 ? 0 : recv(connection_fd_, buffer.data(), wanted, MSG_DONTWAIT);
  // Nothing to read just now is not the end: the connection stays open, and the loop in bytes()
  // stops.
  if (count < 0 && (errno == EINTR || errno == EAGAIN)) return false;
  if (count > 0) {
    received_.append(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
    connection_bytes_ += static_cast<std::size_t>(count);
  }
  // Tested before close_after, so a connection that reaches both limits at once stays open.
  if (count > 0 && stopped()) return false;
  const bool limit_reached = options_.close_after && connection_bytes_ >= *options_.close_after;
  if (count <= 0 || limit_reached) {
    close(connection_fd_);
    connection_fd_ = -1;
    return false;
  }
  return true;
}

int unused_loopback_port() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw_system_error("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    throw_system_error("bind");
  }
  close(fd);
  return ntohs(address.sin_port);
}

}  // namespace e2e
