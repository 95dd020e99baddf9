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
  // The window's size as the program is told it, where larger than the screen emulated, which
  // shows its top left; 0: the screen's.
  int window_rows = 0;
  int window_columns = 0;
  // Added to a clean environment of PATH, HOME, TERM=xterm-256color and LC_ALL=C.UTF-8.
  std::map<std::string, std::string> environment;
  // The terminal's line carries this many bytes a second (a serial line's rate); 0: no limit.
  int bytes_per_second = 0;
  // Standard output alone goes to the measured terminal, as a redirection to a device would;
  // the controlling terminal, input and standard error are another one, drained unread.
  bool output_elsewhere = false;
};

// A line that carries a given number of bytes a second: what may be taken from it now. A byte
// that was waiting arrives one byte time after the one before; one after an idle line, one byte
// time after it was first seen.
class LineRate {
 public:
  explicit LineRate(int bytes_per_second) : bytes_per_second_(bytes_per_second) {}
  bool limited() const { return bytes_per_second_ > 0; }
  // How many of `waiting` bytes may be taken at `now`.
  std::size_t allowance(std::size_t waiting, Clock::time_point now);
  void took(std::size_t count);
  // When the next byte may be taken.
  Clock::time_point next_byte_at() const { return free_at_ + byte_time(); }

 private:
  Clock::duration byte_time() const;

  int bytes_per_second_;
  bool idle_ = true;
  Clock::time_point free_at_{};  // the line has sent everything taken so far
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
  // Every byte read from the program so far, and when the last of them came.
  const std::string& output() const { return output_; }
  Clock::time_point last_output_at() const { return last_output_at_; }

  // Types bytes; waits while the terminal device has no room for them.
  void send(std::string_view bytes);

  // Reads output until `done` holds; the time it first held, or nullopt on time-out or when the
  // program ended without it. On a line of limited rate `done` sees every byte's screen.
  std::optional<Clock::time_point> wait_until(const std::function<bool(const PtyProgram&)>& done,
                                              std::chrono::milliseconds timeout = kPatience);
  // The arrival of the program's first byte.
  std::optional<Clock::time_point> wait_for_first_byte(
      std::chrono::milliseconds timeout = kPatience);
  // Reads output until the program blocks reading its input with nothing left to show.
  bool wait_idle(std::chrono::milliseconds timeout = kPatience);

  // The terminal's window changes size (the program gets SIGWINCH).
  void resize(int rows, int columns);
  // Only the size the program is told changes (SIGWINCH); the screen emulated keeps its own.
  void resize_window(int rows, int columns);

  // The peak resident set of the program since its exec, in KiB (VmHWM); nullopt once it ended.
  std::optional<long> peak_resident_kib() const;
  // A field of /proc/PID/smaps_rollup in KiB (Pss_Anon, Private_Dirty): the memory that is the
  // program's own, beside shared library pages; nullopt once it ended.
  std::optional<long> rollup_kib(std::string_view field) const;
  // Output the program wrote that the line has not carried yet.
  bool output_pending() const;

  // Reads output until the program ends; its exit status, or nullopt (killed, time-out).
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = kPatience);

 private:
  bool read_waiting();  // true when anything came
  bool read_at_line_rate();
  void wait_for_output();
  bool blocked_reading() const;
  bool running();

  e2e::Terminal terminal_;
  LineRate line_;
  int master_fd_ = -1;
  int input_fd_ = -1;  // where keys go: the master, or the other terminal's
  pid_t pid_ = -1;
  bool ended_ = false;
  std::optional<int> exit_status_;
  Clock::time_point started_at_;
  Clock::time_point last_output_at_;
  std::string output_;
};

}  // namespace bench
