#include "platform/terminal/window_place.hpp"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace clacker::platform {
namespace {

// tmux answers at once; one that is stuck must not hold up the message.
constexpr std::chrono::milliseconds kTmuxPatience{500};

bool set_in_environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// What `tmux display-message -p FORMAT` prints for the program's own pane; empty when tmux
// cannot be run or does not answer in time.
std::string tmux_answer(const char* format) {
  int pipe_fds[2] = {-1, -1};
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const char* pane = std::getenv("TMUX_PANE");
  std::string target = pane != nullptr ? pane : "";
  std::string program = "tmux";
  std::string command = "display-message";
  std::string print = "-p";
  std::string target_option = "-t";
  std::string shown = format;
  char* with_target[] = {program.data(), command.data(), print.data(), target_option.data(),
                         target.data(),  shown.data(),   nullptr};
  char* without_target[] = {program.data(), command.data(), print.data(), shown.data(), nullptr};
  pid_t child = -1;
  const int spawned = posix_spawnp(&child, "tmux", &actions, nullptr,
                                   target.empty() ? without_target : with_target, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  std::string answer;
  if (spawned == 0) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + kTmuxPatience;
    bool ended = false;
    while (!ended) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) break;
      pollfd readable{pipe_fds[0], POLLIN, 0};
      const int ready = poll(&readable, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      char buffer[64];
      const ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ended = true;
      } else {
        answer.append(buffer, static_cast<std::size_t>(got));
      }
    }
    if (!ended) {
      kill(child, SIGKILL);
      answer.clear();
    }
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  close(pipe_fds[0]);
  while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
  return answer;
}

}  // namespace

bool inside_a_multiplexer() {
  return set_in_environment("TMUX") || set_in_environment("STY");
}

int tmux_status_rows(std::string_view status) {
  if (status == "on") return 1;
  if (status.size() == 1 && status[0] >= '2' && status[0] <= '5') return status[0] - '0';
  return 0;
}

WindowPlace find_window_place(bool takes_xterm_sequences) {
  if (set_in_environment("TMUX")) {
    return {.kind = WindowPlace::Kind::tmux_pane,
            .tmux_status_rows = tmux_status_rows(tmux_answer("#{status}"))};
  }
  // xterm names itself to its programs; an ssh session or a multiplexer does not pass it on,
  // and a terminal of another kind started from an xterm has a TERM of its own.
  if (takes_xterm_sequences && !set_in_environment("STY") && set_in_environment("XTERM_VERSION")) {
    return {.kind = WindowPlace::Kind::xterm, .tmux_status_rows = 0};
  }
  return {};
}

}  // namespace clacker::platform
