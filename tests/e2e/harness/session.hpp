// One run of a program under test in a pseudo-terminal, with its output shown on a Terminal.
//
// The session reads the program's output only while the test waits (wait_until, wait_exit,
// send), on the test's own thread, so the screen never changes behind a test's back between
// two checks. It never sleeps a fixed time: it waits for a visible condition, for the program
// to end, or for the program to block reading its input.
//
// The program starts in a clean environment: PATH, HOME, TERM, LANG and LC_ALL=C.UTF-8,
// CLACKER_AUDIO=none and LPT1=/dev/null (so no test prints on a real printer by accident),
// then `environment` on top (a value of nullopt removes the variable). With TERM=linux the
// Terminal counts bold as bright, as that console shows its 8 colours.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/byte_log.hpp"
#include "harness/terminal.hpp"
#include "harness/terminal_modes.hpp"

namespace e2e {

// Where a standard stream of the program goes: the terminal, a file, or a pipe to the test.
struct Stream {
  enum class Kind { terminal, file, pipe };
  Kind kind = Kind::terminal;
  std::string path;  // for a file: read for input; created or truncated for output

  static Stream terminal() { return {}; }
  static Stream file(std::string path) { return {.kind = Kind::file, .path = std::move(path)}; }
  static Stream pipe() { return {.kind = Kind::pipe, .path = {}}; }
};

// What to run and how, built up in steps:
//   SessionOptions({clacker_program}).size(30, 100).set("LPT1", printer.path())
struct SessionOptions {
  explicit SessionOptions(std::vector<std::string> command_and_arguments)
      : command(std::move(command_and_arguments)) {}
  SessionOptions& size(int new_rows, int new_columns) {
    rows = new_rows;
    columns = new_columns;
    return *this;
  }
  SessionOptions& terminal_type(std::string name) {
    term = std::move(name);
    return *this;
  }
  SessionOptions& set(const std::string& name, std::string value) {
    environment[name] = std::move(value);
    return *this;
  }
  SessionOptions& unset(const std::string& name) {
    environment[name] = std::nullopt;
    return *this;
  }
  SessionOptions& input(Stream stream) {
    standard_input = std::move(stream);
    return *this;
  }
  SessionOptions& output(Stream stream) {
    standard_output = std::move(stream);
    return *this;
  }
  // Runs the program as a shell with job control would: as the foreground job in a process
  // group of its own under a session leader that takes the terminal back while the program is
  // stopped. Needed for suspend() and resume().
  SessionOptions& as_job() {
    job = true;
    return *this;
  }
  // The window's size as the program is told it (the pseudo-terminal's), where it differs from
  // the screen's: the screen shows the window's top-left rows x columns, which is all a program
  // that draws only so much writes to. For windows too large to emulate.
  SessionOptions& window(int new_rows, int new_columns) {
    window_rows = new_rows;
    window_columns = new_columns;
    return *this;
  }
  // The window follows xterm's window-size request (ESC [ 8 ; rows ; columns t), as xterm's
  // does; without this it ignores the request, as a tmux pane does.
  SessionOptions& follows_size_requests() {
    resizable = true;
    return *this;
  }

  std::vector<std::string> command;  // the program (a path, not searched for) and its arguments
  int rows = 25;
  int columns = 80;
  int window_rows = 0;  // 0: the screen's size
  int window_columns = 0;
  std::string term = "xterm-256color";
  std::map<std::string, std::optional<std::string>> environment;  // nullopt: removed
  Stream standard_input;
  Stream standard_output;
  bool job = false;
  bool resizable = false;
};

struct ExitStatus {
  enum class Kind { running, exited, signalled };
  Kind kind = Kind::running;
  int code = 0;  // the exit status, or the signal number

  static ExitStatus exited(int status) { return {.kind = Kind::exited, .code = status}; }
  static ExitStatus signalled(int signal) { return {.kind = Kind::signalled, .code = signal}; }
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};
std::ostream& operator<<(std::ostream& out, const ExitStatus& status);

class Session {
 public:
  // Starts the program; throws if it cannot be started at all.
  explicit Session(SessionOptions options);
  // Kills the program if it is still running.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const Terminal& screen() const { return terminal_; }
  Terminal& terminal() { return terminal_; }
  pid_t pid() const { return program_pid_; }

  // Types bytes on the keyboard.
  void send(std::string_view bytes, Here here = Here::current());
  // Types a key as the terminal encodes it in its current modes (cursor keys, F1, ...).
  void press(VTermKey key, VTermModifier modifiers = VTERM_MOD_NONE, Here here = Here::current());
  void press(char32_t character, VTermModifier modifiers = VTERM_MOD_NONE,
             Here here = Here::current());

  // Reads output until the predicate holds for the screen. On time-out, or if the program ends
  // first, fails the test with the description and a dump of the screen, and returns false.
  bool wait_until(const std::function<bool(const Terminal&)>& done,
                  std::string_view description = "the expected screen",
                  std::chrono::milliseconds timeout = default_timeout, Here here = Here::current());
  bool wait_for_text(std::string_view utf8, std::chrono::milliseconds timeout = default_timeout,
                     Here here = Here::current());
  bool wait_for_cursor(Position position, std::chrono::milliseconds timeout = default_timeout,
                       Here here = Here::current());
  // Reads output until the program blocks reading input with nothing more to show: its main
  // thread waits in read, poll or select and no output is pending. A heuristic for "the
  // program waits for a key"; prefer waiting for something visible where there is something.
  // Only the started process counts, not its children (a shell waiting for a pipeline is not
  // reading), and a program that polls for keys with sleeps between is never seen reading.
  bool wait_until_reading(std::chrono::milliseconds timeout = default_timeout,
                          Here here = Here::current());

  // Reads output until the program ends; the status, or Kind::running (and a test failure with
  // a screen dump) on time-out.
  ExitStatus wait_exit(std::chrono::milliseconds timeout = default_timeout,
                       Here here = Here::current());
  bool running();

  void signal(int signal_number);
  // With as_job(): sends the stop signal and waits until the program has stopped and the job
  // shell has taken the terminal back and written "[1]+  Stopped" on it; resume() gives the
  // terminal to the program again and continues it, as `fg` does.
  bool suspend(int signal_number = SIGTSTP, Here here = Here::current());
  // The same with the signal sent to another process of the job (one the program started).
  bool suspend_by(pid_t process, int signal_number = SIGTSTP, Here here = Here::current());
  void resume();
  // The terminal goes away, as when its window is closed: the pty's master side closes, and the
  // kernel hangs the program's terminal up. Output read before stays on the Terminal; nothing
  // can be typed afterwards, and modes_now() has no terminal left to read.
  void hang_up();
  // The terminal's window changes size: the program gets SIGWINCH, the Terminal follows.
  void resize(int rows, int columns);
  // Only the window's size as the program is told it changes (SIGWINCH); the Terminal keeps
  // its size and shows the window's top left, as with SessionOptions::window().
  void resize_window(int rows, int columns);
  // The terminal stops taking the program's output, as one that nobody reads: the program's
  // writes block once what it wrote before has been taken.
  void stop_output();

  // Every byte the program wrote to the terminal, escapes included.
  const std::string& output() const { return output_; }
  // What the program wrote to a piped standard output; read along with the terminal.
  const std::string& piped_output() const { return piped_output_; }
  // Feeds a piped standard input; close_input() gives the program end of file.
  void write_input(std::string_view bytes);
  void close_input();

  // The terminal's settings before the program started, and now.
  const TerminalModes& modes_before() const { return modes_before_; }
  TerminalModes modes_now() const { return TerminalModes::of(slave_fd_); }

  // The screen dump and the program's state, for failure messages of a test's own.
  std::string describe() const;

 private:
  void open_terminal(const SessionOptions& options);
  void await_exec(int exec_error, const std::string& program);
  bool pump(std::chrono::milliseconds wait);
  bool drain();
  void send_pending_keys();
  void reap(bool block);
  bool blocked_reading() const;
  void set_size(int rows, int columns);
  void set_window_size(int rows, int columns);
  // With follows_size_requests(): carries out the requests in the output read since last time.
  void follow_size_requests();

  Terminal terminal_;
  int master_fd_ = -1;
  int slave_fd_ = -1;         // kept open: output is never lost to a hang-up, modes stay readable
  int input_fd_ = -1;         // the test's end of a piped standard input
  int output_fd_ = -1;        // the test's end of a piped standard output
  pid_t pid_ = -1;            // the child waited for: the program, or its job shell
  pid_t program_pid_ = -1;    // the program itself
  int job_events_fd_ = -1;    // as a job: a byte each time the program stops
  int job_commands_fd_ = -1;  // as a job: a byte continues the stopped program
  ExitStatus status_;
  TerminalModes modes_before_;
  std::string output_;
  std::string piped_output_;
  std::string pending_keys_;  // typed but not yet taken by the terminal device
  bool follows_size_requests_ = false;
  std::size_t size_requests_seen_ = 0;  // output_ before this offset has been looked at
};

}  // namespace e2e
