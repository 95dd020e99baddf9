#include "platform/terminal_session.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace clacker::platform {
namespace {

// Runs check in a child process whose controlling terminal is a fresh pseudo-terminal of the
// given size and type; the child's exit status is the number of the first failed step.
int run_on_pty(const char* term, winsize size, int (*check)(int slave)) {
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    return -1;
  }
  const pid_t child = fork();
  if (child == 0) {
    close(master);
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    setenv("TERM", term, 1);
    _exit(check(slave));
  }
  close(slave);
  // Keep the master drained so that the child's writes never block.
  int status = 0;
  char buffer[4096];
  fcntl(master, F_SETFL, O_NONBLOCK);
  while (waitpid(child, &status, WNOHANG) == 0) {
    while (read(master, buffer, sizeof buffer) > 0) {
    }
    usleep(1000);
  }
  close(master);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

bool is_raw(int fd) {
  termios modes{};
  tcgetattr(fd, &modes);
  return (modes.c_lflag & (ICANON | ECHO | ISIG)) == 0 && (modes.c_oflag & OPOST) == 0 &&
         modes.c_cc[VMIN] == 1 && modes.c_cc[VTIME] == 0;
}

TEST(TerminalSession, TakesTheTerminalInRawModeAndGivesItBack) {
  const int failed = run_on_pty("xterm-256color", winsize{30, 100, 0, 0}, [](int slave) {
    TerminalSession session;
    if (!session.present() || session.fd() < 0) return 1;
    if (!is_raw(slave)) return 2;
    const console::DisplaySize size = session.size();
    if (size.rows != 30 || size.columns != 100) return 3;
    if (session.capabilities().cup.empty()) return 4;
    winsize bigger{40, 120, 0, 0};
    ioctl(slave, TIOCSWINSZ, &bigger);
    if (session.size().rows != 40 || session.size().columns != 120) return 5;
    session.restore();
    if (is_raw(slave)) return 6;
    termios modes{};
    tcgetattr(slave, &modes);
    if ((modes.c_lflag & ICANON) == 0 || (modes.c_lflag & ECHO) == 0) return 7;
    session.restore();  // a second time does nothing
    return 0;
  });
  EXPECT_EQ(failed, 0);
}

TEST(TerminalSession, UnknownTerminalTypeHasNoDisplayButKeepsTheKeys) {
  const int failed = run_on_pty("no-such-terminal-type", winsize{25, 80, 0, 0}, [](int slave) {
    TerminalSession session;
    if (session.present()) return 1;
    if (session.fd() < 0) return 2;
    if (session.problem().empty()) return 3;
    if (session.size().rows != 0 || session.size().columns != 0) return 4;
    if (!is_raw(slave)) return 5;
    return 0;
  });
  EXPECT_EQ(failed, 0);
}

TEST(TerminalSession, WithoutAControllingTerminalThereIsNothing) {
  const pid_t child = fork();
  if (child == 0) {
    setsid();  // a new session has no controlling terminal
    TerminalSession session;
    _exit(session.present() || session.fd() != -1 || session.problem().empty() ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace clacker::platform
