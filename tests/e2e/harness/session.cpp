#include "harness/session.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "harness/process_state.hpp"
#include "harness/pty_output.hpp"
#include "harness/system_error.hpp"

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// The longest the session waits for output before it looks again at the program's state.
constexpr std::chrono::milliseconds poll_slice{20};

// Descriptors handed to the child are moved above the standard three first, so that dup2 onto
// 0, 1 and 2 never overwrites one still needed.
constexpr int first_free_fd = 10;

std::map<std::string, std::string> environment_for(const SessionOptions& options) {
  const char* home = std::getenv("HOME");
  std::map<std::string, std::string> environment = {
      {"PATH", "/usr/local/bin:/usr/bin:/bin"},
      {"HOME", home != nullptr ? home : "/"},
      {"TERM", options.term},
      {"LANG", "C.UTF-8"},
      {"LC_ALL", "C.UTF-8"},
      {"CLACKER_AUDIO", "none"},
      {"LPT1", "/dev/null"},
  };
  // Sanitizer settings of the test run reach a sanitized program under test too.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) environment[name] = value;
  }
  for (const auto& [name, value] : options.environment) {
    if (value) {
      environment[name] = *value;
    } else {
      environment.erase(name);
    }
  }
  return environment;
}

std::vector<char*> pointers_to(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

void set_nonblocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// The program's descriptor for a redirected standard stream, -1 for the terminal; for a pipe,
// the test's end goes to `test_end`.
int program_end_of(const Stream& stream, bool is_input, int& test_end) {
  switch (stream.kind) {
    case Stream::Kind::terminal:
      return -1;
    case Stream::Kind::file: {
      const int fd =
          is_input ? open(stream.path.c_str(), O_RDONLY | O_CLOEXEC)
                   : open(stream.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) throw_system_error("open " + stream.path);
      return fd;
    }
    case Stream::Kind::pipe: {
      std::array<int, 2> ends{};
      if (pipe2(ends.data(), O_CLOEXEC) != 0) throw_system_error("pipe2");
      test_end = is_input ? ends[1] : ends[0];
      return is_input ? ends[0] : ends[1];
    }
  }
  return -1;
}

// Everything the child needs, made before fork: after it only async-signal-safe calls.
struct ChildPlan {
  int slave_fd = -1;
  int input_fd = -1;     // -1: the terminal
  int output_fd = -1;    // -1: the terminal
  int error_fd = -1;     // gets errno if exec fails
  int events_fd = -1;    // as a job: the job shell reports the program's pid, then stops
  int commands_fd = -1;  // as a job: the job shell waits here to continue a stopped program
  char* const* argv = nullptr;
  char* const* envp = nullptr;
};

[[noreturn]] void exec_program(const ChildPlan& plan) {
  const int terminal = fcntl(plan.slave_fd, F_DUPFD_CLOEXEC, first_free_fd);
  const int input =
      plan.input_fd >= 0 ? fcntl(plan.input_fd, F_DUPFD_CLOEXEC, first_free_fd) : terminal;
  const int output =
      plan.output_fd >= 0 ? fcntl(plan.output_fd, F_DUPFD_CLOEXEC, first_free_fd) : terminal;
  dup2(input, STDIN_FILENO);
  dup2(output, STDOUT_FILENO);
  dup2(terminal, STDERR_FILENO);
  // The program gets the standard three only, as from a shell: no descriptor of the test's
  // (an earlier session's terminal, whatever the test's own parent left open) counts against
  // its limits.
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Tests end programs with signals that dump core; they leave no files behind.
  const rlimit no_core{.rlim_cur = 0, .rlim_max = 0};
  setrlimit(RLIMIT_CORE, &no_core);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    signal(signal_number, SIG_DFL);
  }
  execve(plan.argv[0], plan.argv, plan.envp);
  const int error = errno;
  [[maybe_unused]] const ssize_t written = write(plan.error_fd, &error, sizeof error);
  _exit(127);
}

void take_terminal_session(const ChildPlan& plan) {
  setsid();
  ioctl(plan.slave_fd, TIOCSCTTY, 0);
}

volatile sig_atomic_t job_group = 0;
constexpr char stopped_notice[] = "\r\n[1]+  Stopped\r\n";

void forward_hang_up(int) {
  if (job_group > 0) kill(-job_group, SIGHUP);
}

// A shell's part in job control: the program runs as the foreground job of its own process
// group; when it stops, the shell takes the terminal back and reports it, and on the word to go
// on gives the terminal to the job again and continues it. It ends as the program ended.
[[noreturn]] void run_job_shell(const ChildPlan& plan) {
  take_terminal_session(plan);
  signal(SIGTTOU, SIG_IGN);  // tcsetpgrp from outside the foreground group
  const pid_t job = fork();
  if (job < 0) _exit(127);
  if (job == 0) {
    setpgid(0, 0);
    tcsetpgrp(plan.slave_fd, getpid());
    exec_program(plan);
  }
  close(plan.error_fd);  // the program's own copy tells whether its exec worked
  setpgid(job, job);
  tcsetpgrp(plan.slave_fd, job);
  job_group = job;
  signal(SIGHUP, forward_hang_up);
  [[maybe_unused]] ssize_t io = write(plan.events_fd, &job, sizeof job);
  for (;;) {
    int status = 0;
    if (waitpid(job, &status, WUNTRACED) < 0) {
      if (errno == EINTR) continue;
      _exit(127);
    }
    if (WIFSTOPPED(status)) {
      tcsetpgrp(plan.slave_fd, getpgrp());
      // As shells do, say so on the terminal; a program that continues must draw over it.
      io = write(plan.slave_fd, stopped_notice, sizeof stopped_notice - 1);
      io = write(plan.events_fd, "s", 1);
      char command = 0;
      while (read(plan.commands_fd, &command, 1) < 0 && errno == EINTR) {
      }
      tcsetpgrp(plan.slave_fd, job);
      kill(-job, SIGCONT);
    } else if (WIFEXITED(status)) {
      _exit(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
      signal(WTERMSIG(status), SIG_DFL);
      raise(WTERMSIG(status));
      _exit(128 + WTERMSIG(status));
    }
  }
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const ExitStatus& status) {
  switch (status.kind) {
    case ExitStatus::Kind::running:
      return out << "still running";
    case ExitStatus::Kind::exited:
      return out << "exit status " << status.code;
    case ExitStatus::Kind::signalled:
      return out << "killed by signal " << status.code << " (" << strsignal(status.code) << ")";
  }
  return out;
}

Session::Session(SessionOptions options)
    : terminal_(options.rows, options.columns), follows_size_requests_(options.resizable) {
  if (options.command.empty()) throw std::invalid_argument("Session needs a command");
  // The Linux console's 8 colours show the bright ones as bold.
  terminal_.set_bold_is_bright(options.term.starts_with("linux"));
  // A program that ends while the test still writes to its piped input must not end the test.
  std::signal(SIGPIPE, SIG_IGN);
  open_terminal(options);

  const int child_input = program_end_of(options.standard_input, true, input_fd_);
  const int child_output = program_end_of(options.standard_output, false, output_fd_);
  if (output_fd_ >= 0) set_nonblocking(output_fd_);

  std::vector<std::string> arguments = options.command;
  std::vector<std::string> variables;
  for (const auto& [name, value] : environment_for(options))
    variables.push_back(name + "=" + value);
  const std::vector<char*> argv = pointers_to(arguments);
  const std::vector<char*> envp = pointers_to(variables);

  std::array<int, 2> exec_error{};
  if (pipe2(exec_error.data(), O_CLOEXEC) != 0) throw_system_error("pipe2");
  std::array<int, 2> events{-1, -1};
  std::array<int, 2> commands{-1, -1};
  if (options.job &&
      (pipe2(events.data(), O_CLOEXEC) != 0 || pipe2(commands.data(), O_CLOEXEC) != 0)) {
    throw_system_error("pipe2");
  }
  const ChildPlan plan{.slave_fd = slave_fd_,
                       .input_fd = child_input,
                       .output_fd = child_output,
                       .error_fd = exec_error[1],
                       .events_fd = events[1],
                       .commands_fd = commands[0],
                       .argv = argv.data(),
                       .envp = envp.data()};
  pid_ = fork();
  if (pid_ < 0) throw_system_error("fork");
  if (pid_ == 0) {
    if (options.job) run_job_shell(plan);
    take_terminal_session(plan);
    exec_program(plan);
  }
  program_pid_ = pid_;
  if (options.job) {
    close(events[1]);
    close(commands[0]);
    job_events_fd_ = events[0];
    job_commands_fd_ = commands[1];
    pid_t job = -1;
    if (read(job_events_fd_, &job, sizeof job) == sizeof job) program_pid_ = job;
  }
  close(exec_error[1]);
  if (child_input >= 0) close(child_input);
  if (child_output >= 0) close(child_output);
  await_exec(exec_error[0], options.command.front());
}

// The pseudo-terminal in the window's size, and its modes before the program.
void Session::open_terminal(const SessionOptions& options) {
  winsize size{};
  size.ws_row =
      static_cast<unsigned short>(options.window_rows > 0 ? options.window_rows : options.rows);
  size.ws_col = static_cast<unsigned short>(options.window_columns > 0 ? options.window_columns
                                                                       : options.columns);
  if (openpty(&master_fd_, &slave_fd_, nullptr, nullptr, &size) != 0) {
    throw_system_error("openpty");
  }
  fcntl(master_fd_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_fd_, F_SETFD, FD_CLOEXEC);
  set_nonblocking(master_fd_);
  modes_before_ = TerminalModes::of(slave_fd_);
}

// The exec's outcome, from the pipe that closes on a successful exec and else carries errno.
void Session::await_exec(int exec_error, const std::string& program) {
  int error = 0;
  ssize_t count = 0;
  do {
    count = read(exec_error, &error, sizeof error);
  } while (count < 0 && errno == EINTR);
  close(exec_error);
  if (count == sizeof error) {
    reap(true);
    errno = error;
    throw_system_error("exec " + program);
  }
}

Session::~Session() {
  if (status_.kind == ExitStatus::Kind::running && pid_ > 0) {
    kill(program_pid_, SIGKILL);
    kill(pid_, SIGKILL);
    reap(true);
  }
  for (int fd : {master_fd_, slave_fd_, input_fd_, output_fd_, job_events_fd_, job_commands_fd_}) {
    if (fd >= 0) close(fd);
  }
}

void Session::send(std::string_view bytes, Here here) {
  if (master_fd_ < 0) {
    ADD_FAILURE_AT(here.file_name(), here.line()) << "typing after the terminal was hung up";
    return;
  }
  pending_keys_.append(bytes);
  const Clock::time_point deadline = Clock::now() + default_timeout;
  while (!pending_keys_.empty()) {
    // The program may not read its keys while its own output waits to be read.
    drain();
    if (pending_keys_.empty()) return;
    if (Clock::now() > deadline) {
      ADD_FAILURE_AT(here.file_name(), here.line())
          << "the program took no keys for " << default_timeout.count() << " ms; still to send: \""
          << printable(pending_keys_) << "\"\n"
          << describe();
      pending_keys_.clear();
      return;
    }
    pollfd writable{.fd = master_fd_, .events = POLLOUT, .revents = 0};
    poll(&writable, 1, static_cast<int>(poll_slice.count()));
  }
}

void Session::press(VTermKey key, VTermModifier modifiers, Here here) {
  terminal_.press_key(key, modifiers);
  send(terminal_.take_replies(), here);
}

void Session::press(char32_t character, VTermModifier modifiers, Here here) {
  terminal_.press_char(character, modifiers);
  send(terminal_.take_replies(), here);
}

void Session::send_pending_keys() {
  while (!pending_keys_.empty()) {
    const ssize_t count = write(master_fd_, pending_keys_.data(), pending_keys_.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    pending_keys_.erase(0, static_cast<std::size_t>(count));
  }
}

bool Session::drain() {
  bool read_any = read_pty_output(master_fd_, output_, terminal_);
  std::array<char, 8192> buffer{};
  while (output_fd_ >= 0) {
    const ssize_t count = read(output_fd_, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) break;
    if (count == 0) {
      close(output_fd_);
      output_fd_ = -1;
      break;
    }
    piped_output_.append(buffer.data(), static_cast<std::size_t>(count));
    read_any = true;
  }
  if (read_any) follow_size_requests();
  // The terminal's answers to the program's queries go back as input, like a real terminal's.
  pending_keys_.append(terminal_.take_replies());
  if (master_fd_ >= 0) send_pending_keys();
  return read_any;
}

bool Session::pump(std::chrono::milliseconds wait) {
  std::vector<pollfd> fds{{.fd = master_fd_, .events = POLLIN, .revents = 0}};
  if (output_fd_ >= 0) fds.push_back({.fd = output_fd_, .events = POLLIN, .revents = 0});
  poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
  return drain();
}

void Session::reap(bool block) {
  if (status_.kind != ExitStatus::Kind::running) return;
  int wait_status = 0;
  pid_t result = 0;
  do {
    result = waitpid(pid_, &wait_status, block ? 0 : WNOHANG);
  } while (result < 0 && errno == EINTR);
  if (result != pid_) return;
  if (WIFEXITED(wait_status)) status_ = ExitStatus::exited(WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status)) status_ = ExitStatus::signalled(WTERMSIG(wait_status));
}

bool Session::running() {
  drain();
  reap(false);
  return status_.kind == ExitStatus::Kind::running;
}

bool Session::wait_until(const std::function<bool(const Terminal&)>& done,
                         std::string_view description, std::chrono::milliseconds timeout,
                         Here here) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    drain();
    if (done(terminal_)) return true;
    if (!running()) {
      if (done(terminal_)) return true;
      ADD_FAILURE_AT(here.file_name(), here.line())
          << "the program ended before showing " << description << "\n"
          << describe();
      return false;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      ADD_FAILURE_AT(here.file_name(), here.line())
          << "timed out after " << timeout.count() << " ms waiting for " << description << "\n"
          << describe();
      return false;
    }
    pump(std::min(left, poll_slice));
  }
}

bool Session::wait_for_text(std::string_view utf8, std::chrono::milliseconds timeout, Here here) {
  return wait_until([utf8](const Terminal& screen) { return screen.contains(utf8); },
                    "\"" + std::string(utf8) + "\"", timeout, here);
}

bool Session::wait_for_cursor(Position position, std::chrono::milliseconds timeout, Here here) {
  std::ostringstream description;
  description << "the cursor at " << position;
  return wait_until([position](const Terminal& screen) { return screen.cursor() == position; },
                    description.str(), timeout, here);
}

bool Session::blocked_reading() const {
  return e2e::blocked_reading(program_pid_);
}

bool Session::wait_until_reading(std::chrono::milliseconds timeout, Here here) {
  return wait_until(
      [this](const Terminal&) {
        // Output written just before the program blocked must be on the screen too.
        return blocked_reading() && !drain() && blocked_reading();
      },
      "the program to wait for input", timeout, here);
}

ExitStatus Session::wait_exit(std::chrono::milliseconds timeout, Here here) {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (running()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      ADD_FAILURE_AT(here.file_name(), here.line())
          << "the program did not end within " << timeout.count() << " ms\n"
          << describe();
      return status_;
    }
    pump(std::min(left, poll_slice));
  }
  drain();
  return status_;
}

void Session::signal(int signal_number) {
  if (status_.kind == ExitStatus::Kind::running) kill(program_pid_, signal_number);
}

bool Session::suspend(int signal_number, Here here) {
  return suspend_by(program_pid_, signal_number, here);
}

bool Session::suspend_by(pid_t process, int signal_number, Here here) {
  if (job_events_fd_ < 0) {
    ADD_FAILURE_AT(here.file_name(), here.line()) << "suspend needs SessionOptions::as_job()";
    return false;
  }
  if (status_.kind == ExitStatus::Kind::running) kill(process, signal_number);
  const Clock::time_point deadline = Clock::now() + default_timeout;
  while (Clock::now() < deadline) {
    // What the program writes as it stops must reach the screen; it cannot block on it.
    drain();
    pollfd event{.fd = job_events_fd_, .events = POLLIN, .revents = 0};
    if (poll(&event, 1, static_cast<int>(poll_slice.count())) > 0) {
      char stopped = 0;
      if (read(job_events_fd_, &stopped, 1) == 1) {
        drain();
        return true;
      }
      break;  // the job shell is gone: the program ended instead of stopping
    }
  }
  ADD_FAILURE_AT(here.file_name(), here.line())
      << "the program did not stop on signal " << signal_number << "\n"
      << describe();
  return false;
}

void Session::resume() {
  if (job_commands_fd_ < 0) {
    ADD_FAILURE() << "resume needs SessionOptions::as_job()";
    return;
  }
  [[maybe_unused]] const ssize_t written = write(job_commands_fd_, "c", 1);
}

void Session::hang_up() {
  drain();
  close(master_fd_);
  master_fd_ = -1;
}

void Session::resize(int rows, int columns) {
  // Output from before the resize belongs to the old size.
  drain();
  set_size(rows, columns);
}

void Session::stop_output() {
  if (tcflow(slave_fd_, TCOOFF) != 0) throw_system_error("tcflow");
}

void Session::follow_size_requests() {
  if (!follows_size_requests_) return;
  static const std::regex request("\x1b\\[8;([0-9]+);([0-9]+)t");
  constexpr std::size_t longest_request = 16;
  std::smatch match;
  auto from = output_.cbegin() + static_cast<std::ptrdiff_t>(size_requests_seen_);
  while (std::regex_search(from, output_.cend(), match, request)) {
    set_size(std::stoi(match[1].str()), std::stoi(match[2].str()));
    from = match[0].second;
  }
  // The start of a request whose rest has not come yet is looked at again with it.
  const std::size_t looked_at = static_cast<std::size_t>(from - output_.cbegin());
  const std::size_t tail = output_.size() > longest_request ? output_.size() - longest_request : 0;
  const std::size_t unfinished = output_.find("\x1b[8;", std::max(looked_at, tail));
  size_requests_seen_ = unfinished != std::string::npos ? unfinished : output_.size();
}

void Session::resize_window(int rows, int columns) {
  drain();
  set_window_size(rows, columns);
}

void Session::set_size(int rows, int columns) {
  set_window_size(rows, columns);
  terminal_.resize(rows, columns);
}

void Session::set_window_size(int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (ioctl(master_fd_, TIOCSWINSZ, &size) != 0) throw_system_error("TIOCSWINSZ");
}

void Session::write_input(std::string_view bytes) {
  if (input_fd_ < 0) {
    ADD_FAILURE() << "write_input needs Stream::pipe() as standard input";
    return;
  }
  while (!bytes.empty()) {
    const ssize_t count = write(input_fd_, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      ADD_FAILURE() << "writing the program's input: " << std::strerror(errno);
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
}

void Session::close_input() {
  if (input_fd_ >= 0) close(input_fd_);
  input_fd_ = -1;
}

std::string Session::describe() const {
  std::ostringstream out;
  out << "program " << status_ << "\n" << terminal_.dump();
  constexpr std::size_t tail = 400;
  const std::size_t from = output_.size() > tail ? output_.size() - tail : 0;
  out << "last output bytes: \"" << printable(std::string_view(output_).substr(from)) << "\"\n";
  if (!piped_output_.empty()) out << "piped output: \"" << printable(piped_output_) << "\"\n";
  return out.str();
}

}  // namespace e2e
