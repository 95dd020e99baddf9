// Runs a program in the terminal it is given and reports what the terminal's state was before
// and after: the answers to the queries for the cursor colour (OSC 12), for xterm's "meta sends
// escape" (DECRQM 1036) and for kitty's keyboard protocol (CSI ? u), up to the device
// attributes. Usage: terminal_state_probe [--no-questions] REPORT PROGRAM [ARGS...];
// REPORT gets a line "before ANSWERS", one "pid PID" while the program runs, "status STATUS"
// (as waitpid gives it) and "after ANSWERS" at its end, the answers with their control bytes as
// \xHH. --no-questions, for a terminal that answers neither: the lines without ANSWERS.
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

// The device attributes last: every terminal answers them, after the answers before.
constexpr std::string_view kQueries = "\033]12;?\007\033[?1036$p\033[?u\033[c";

bool answered(const std::string& got) {
  for (std::size_t at = got.find("\033[?"); at != std::string::npos;
       at = got.find("\033[?", at + 1)) {
    const std::size_t end = got.find_first_not_of("0123456789;", at + 3);
    if (end != std::string::npos && got[end] == 'c') return true;
  }
  return false;
}

std::string terminal_answers() {
  termios found{};
  tcgetattr(STDIN_FILENO, &found);
  termios raw = found;
  cfmakeraw(&raw);
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  std::string got;
  if (write(STDOUT_FILENO, kQueries.data(), kQueries.size()) ==
      static_cast<ssize_t>(kQueries.size())) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!answered(got) && std::chrono::steady_clock::now() < deadline) {
      pollfd readable{STDIN_FILENO, POLLIN, 0};
      if (poll(&readable, 1, 100) <= 0) continue;
      char buffer[64];
      const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
      if (count > 0) got.append(buffer, static_cast<std::size_t>(count));
    }
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &found);
  std::string shown;
  for (const char c : got) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace

int main(int argc, char** argv) {
  const bool ask = argc < 2 || std::string_view(argv[1]) != "--no-questions";
  if (!ask) {
    --argc;
    ++argv;
  }
  if (argc < 3) return 2;
  std::FILE* report = std::fopen(argv[1], "w");
  if (report == nullptr) return 2;
  std::fprintf(report, "before %s\n", ask ? terminal_answers().c_str() : "");
  std::fflush(report);
  const pid_t child = fork();
  if (child == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  std::fprintf(report, "pid %d\n", static_cast<int>(child));
  std::fflush(report);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  std::fprintf(report, "status %d\n", status);
  std::fprintf(report, "after %s\n", ask ? terminal_answers().c_str() : "");
  std::fclose(report);
  return 0;
}
