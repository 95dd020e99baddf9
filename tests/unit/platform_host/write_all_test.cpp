/*
 * Checks on real descriptors that write_all delivers every byte and returns 0, or returns the
 * errno value of the failed write.
 */
#include "platform/io/write_all.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

namespace clacker::platform {
namespace {

TEST(WriteAll, ShortWritesGoOnUntilEveryByteIsThere) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // Far more than a pipe holds: the writes come back short while the reader catches up.
  const std::string bytes(1 << 20, 'x');
  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(ends[0], buffer, sizeof buffer)) > 0) {
      received.append(buffer, static_cast<std::size_t>(n));
    }
  });
  EXPECT_EQ(write_all(ends[1], bytes), 0);
  // Closing the write end makes read return 0 and end the reader's loop; without it join would
  // wait forever.
  close(ends[1]);
  reader.join();
  close(ends[0]);
  EXPECT_EQ(received, bytes);
}

TEST(WriteAll, ReportsTheErrorOfTheWriteThatFailed) {
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  EXPECT_EQ(write_all(full, "abc"), ENOSPC);
  close(full);
  EXPECT_EQ(write_all(-1, "abc"), EBADF);

  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process before
  // EPIPE can be returned.
  signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(write_all(ends[1], "abc"), EPIPE);
  close(ends[1]);
  EXPECT_EQ(write_all(1, ""), 0) << "nothing to write is no write";
}

}  // namespace
}  // namespace clacker::platform
