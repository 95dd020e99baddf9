/*
 * One background thread polls a pseudo-terminal or a loopback TCP socket and appends what arrives
 * to a shared byte string, noting after each successful read the total size and the time. Callers
 * look at both under the same mutex, to ask when a given byte came in or to wait until the content
 * meets a condition. The thread starts once the descriptors are open, and the destructor joins it
 * before closing them.
 */
#include "spinning_reader.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace bench {

SpinningReader::SpinningReader(Kind kind) {
  if (kind == Kind::pseudo_terminal) {
    if (openpty(&master_fd_, &slave_fd_, nullptr, nullptr, nullptr) != 0) {
      throw std::runtime_error("openpty");
    }
    fcntl(master_fd_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_fd_, F_SETFD, FD_CLOEXEC);
    // A blocking read on a quiet terminal would keep the thread from seeing stop_, and the
    // destructor's join would hang.
    fcntl(master_fd_, F_SETFL, fcntl(master_fd_, F_GETFL) | O_NONBLOCK);
    struct termios raw {};
    tcgetattr(slave_fd_, &raw);
    // Raw mode turns off output processing such as "\n" to "\r\n", so byte indexes match what the
    // writer sent.
    cfmakeraw(&raw);
    tcsetattr(slave_fd_, TCSANOW, &raw);
    path_ = ptsname(master_fd_);
  } else {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zeroed address asks for port 0: bind picks a free port and getsockname tells which.
    if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listen_fd_, 4) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("listen");
    }
    port_ = ntohs(address.sin_port);
  }
  thread_ = std::thread([this] { spin(); });
}

SpinningReader::~SpinningReader() {
  stop_ = true;
  thread_.join();
  for (const int fd : {master_fd_, slave_fd_, listen_fd_}) {
    if (fd >= 0) close(fd);
  }
}

void SpinningReader::spin() {
  int connection = -1;
  char buffer[65536];
  while (!stop_) {
    int fd = master_fd_;
    if (listen_fd_ >= 0) {
      if (connection < 0) connection = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK);
      fd = connection;
    }
    if (fd < 0) continue;
    const ssize_t got = read(fd, buffer, sizeof buffer);
    const Clock::time_point now = Clock::now();
    if (got > 0) {
      std::lock_guard lock(mutex_);
      bytes_.append(buffer, static_cast<std::size_t>(got));
      // Sizes strictly rise: reads of 10 and 5 bytes give entries 10 and 15.
      reads_.emplace_back(bytes_.size(), now);
    } else if (got == 0 && fd == connection) {  // the writer has gone; the next may come
      close(connection);
      connection = -1;
    }
  }
  if (connection >= 0) close(connection);
}

std::size_t SpinningReader::size() const {
  std::lock_guard lock(mutex_);
  return bytes_.size();
}

std::string SpinningReader::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

SpinningReader::Clock::time_point SpinningReader::arrival_of(std::size_t index) const {
  std::lock_guard lock(mutex_);
  // The first size above index marks the read: with sizes 10 and 15, index 9 finds the first and
  // index 10 the second. A byte still to come gives time_point::max().
  const auto read =
      std::upper_bound(reads_.begin(), reads_.end(), index,
                       [](std::size_t wanted, const auto& entry) { return wanted < entry.first; });
  return read == reads_.end() ? Clock::time_point::max() : read->second;
}

bool SpinningReader::wait_until(const std::function<bool(const std::string&)>& done,
                                std::chrono::milliseconds timeout) const {
  const Clock::time_point end = Clock::now() + timeout;
  for (;;) {
    {
      // done runs with the lock held, so it must not call size() or bytes(). The lock is released
      // before the sleep to let the reader append.
      std::lock_guard lock(mutex_);
      if (done(bytes_)) return true;
    }
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

}  // namespace bench
