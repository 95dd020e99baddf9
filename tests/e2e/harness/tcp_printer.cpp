#include "harness/tcp_printer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "harness/system_error.hpp"

namespace e2e {

TcpPrinter::TcpPrinter(std::optional<std::size_t> close_after) : close_after_(close_after) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw_system_error("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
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
        return connection_fd_ >= 0 ? std::vector<int>{connection_fd_}
                                   : std::vector<int>{listen_fd_};
      },
      [this](int fd) {
        std::lock_guard lock(handler_mutex_);
        on_readable(fd);
      });
}

TcpPrinter::~TcpPrinter() {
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
  connection_bytes_ = 0;
  if (connection_fd_ >= 0) ++connections_;
}

bool TcpPrinter::read_chunk() {
  std::array<char, 4096> buffer{};
  std::size_t wanted = buffer.size();
  if (close_after_) wanted = std::min(wanted, *close_after_ - connection_bytes_);
  const ssize_t count = wanted == 0 ? 0 : recv(connection_fd_, buffer.data(), wanted, MSG_DONTWAIT);
  if (count < 0 && (errno == EINTR || errno == EAGAIN)) return false;
  if (count > 0) {
    received_.append(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
    connection_bytes_ += static_cast<std::size_t>(count);
  }
  const bool limit_reached = close_after_ && connection_bytes_ >= *close_after_;
  if (count <= 0 || limit_reached) {
    close(connection_fd_);
    connection_fd_ = -1;
    return false;
  }
  return true;
}

}  // namespace e2e
