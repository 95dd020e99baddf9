// One program run in a pseudo-terminal for measuring: every byte it writes is timed as it
// arrives, counted and shown on a libvterm screen, and the terminal's answers to its queries go
// back as input, as a real terminal's would. Reading happens only inside the calls below, on the
// caller's thread, so a measurement sees exactly the output that one action caused.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/terminal.hpp"

namespace bench {

using Clock = std::chrono::steady_clock;

inline constexpr std::chrono::milliseconds kPatience{10000};

struct ProgramOptions {
  std::vector<std::string> command;  // a path (not searched for) and its arguments
  int rows = 25;
  int columns = 80;
  // Added to a clean environment of PATH, HOME, TERM=xterm-256color and LC_ALL=C.UTF-8.
  std::map<std::string, std::string> environment;
};

class PtyProgram {
 public:
  // Starts the program; throws std::runtime_error when it cannot be started.
  explicit PtyProgram(const ProgramOptions& options);
  // Kills the program if it still runs.
  ~PtyProgram();
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  pid_t pid() const { return pid_; }
  // Taken just before the fork: the start of everything the program does.
  Clock::time_point started_at() const { return started_at_; }
  const e2e::Terminal& screen() const { return terminal_; }
  // Every byte read from the program so far.
  const std::string& output() const { return output_; }

  // Types bytes; waits while the terminal device has no room for them.
  void send(std::string_view bytes);

  // Reads output until `done` holds; the time it first held, or nullopt on time-out or when the
  // program ended without it.
  std::optional<Clock::time_point> wait_until(const std::function<bool(const PtyProgram&)>& done,
                                              std::chrono::milliseconds timeout = kPatience);
  // The arrival of the program's first byte.
  std::optional<Clock::time_point> wait_for_first_byte(
      std::chrono::milliseconds timeout = kPatience);
  // Reads output until the program blocks reading its input with nothing left to show.
  bool wait_idle(std::chrono::milliseconds timeout = kPatience);

  // The terminal's window changes size (the program gets SIGWINCH).
  void resize(int rows, int columns);

  // The peak resident set of the program since its exec, in KiB (VmHWM); nullopt once it ended.
  std::optional<long> peak_resident_kib() const;

  // Reads output until the program ends; its exit status, or nullopt (killed, time-out).
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = kPatience);

 private:
  bool read_waiting();  // true when anything came
  bool blocked_reading() const;
  bool running();

  e2e::Terminal terminal_;
  int master_fd_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  std::optional<int> exit_status_;
  Clock::time_point started_at_;
  std::string output_;
};

}  // namespace bench
