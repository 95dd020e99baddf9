/*
 * Runs one thread that polls the watched descriptors and an eventfd of its own. The list is built
 * afresh each round, so a change to it counts once the current poll returns. The destructor writes
 * to the eventfd, which ends run(), and joins the thread.
 */
#include "harness/reader_thread.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "harness/system_error.hpp"

namespace e2e {

ReaderThread::ReaderThread(std::function<std::vector<int>()> watched,
                           std::function<void(int fd)> on_readable)
    : watched_(std::move(watched)),
      on_readable_(std::move(on_readable)),
      wake_fd_(eventfd(0, EFD_CLOEXEC)) {
  if (wake_fd_ < 0) throw_system_error("eventfd");
  thread_ = std::thread([this] { run(); });
}

ReaderThread::~ReaderThread() {
  const std::uint64_t one = 1;
  while (write(wake_fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
  thread_.join();
  close(wake_fd_);
}

void ReaderThread::run() {
  for (;;) {
    std::vector<pollfd> fds{{.fd = wake_fd_, .events = POLLIN, .revents = 0}};
    for (int fd : watched_()) fds.push_back({.fd = fd, .events = POLLIN, .revents = 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at before the others, so a round that sees the stop calls no handler.
    if (fds[0].revents != 0) return;
    for (std::size_t i = 1; i < fds.size(); ++i) {
      // A hang-up or an error counts as well, so the handler may find no bytes.
      if (fds[i].revents != 0) on_readable_(fds[i].fd);
    }
  }
}

}  // namespace e2e
