/*
 * Runs a program on a pseudo-terminal and plays the terminal's part on the caller's thread. The
 * constructor forks the child; from then on, output moves only when a call such as wait_until or
 * send reaches read_waiting, which appends it to output_, feeds the emulated screen and sends the
 * screen's replies back as input. With a line rate set, LineRate decides when the next byte may be
 * read. The waits alternate reading, testing and a short sleep, and running() reaps the child
 * once, after which its pid is not used for signals.
 */
#include "pty_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "harness/process_state.hpp"
#include "harness/pty_output.hpp"

namespace bench {
namespace {

// How long one wait for output lasts before the program's state is looked at again.
constexpr int kPollSliceMs = 20;

// Call it directly after the failed system call, while errno still belongs to it.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Of the caller's own environment only HOME passes through. The options are assigned after the
// defaults and replace them: TERM=vt220 leaves a single TERM entry.
std::vector<std::string> environment_of(const ProgramOptions& options) {
  const char* home = std::getenv("HOME");
  std::map<std::string, std::string> variables = {
      {"PATH", "/usr/local/bin:/usr/bin:/bin"},
      {"HOME", home != nullptr ? home : "/"},
      {"TERM", "xterm-256color"},
      {"LANG", "C.UTF-8"},
      {"LC_ALL", "C.UTF-8"},
  };
  for (const auto& [name, value] : options.environment) variables[name] = value;
  std::vector<std::string> result;
  for (const auto& [name, value] : variables) result.push_back(name + "=" + value);
  return result;
}

// The pointers lead into the strings themselves, so these must outlive the result and stay
// unchanged until execve. The null pointer ends the list as execve requires.
std::vector<char*> pointers_to(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

// At 960 bytes a second a byte takes about 1.04 ms. With free_at_ at 0 and now at 3.2 ms, three
// bytes have been carried, and fewer are allowed if fewer wait.
std::size_t LineRate::allowance(std::size_t waiting, Clock::time_point now) {
  if (!limited()) return waiting;
  if (waiting == 0) {
    idle_ = true;
    return 0;
  }
  // After idleness the count starts afresh from now; otherwise the quiet time would be credited
  // and a burst let through at once.
  if (idle_) {
    free_at_ = std::max(free_at_, now);
    idle_ = false;
  }
  // This also keeps the difference below from being negative, which would turn into a huge
  // unsigned count.
  if (now < free_at_ + byte_time()) return 0;
  const auto carried = static_cast<std::size_t>((now - free_at_) / byte_time());
  return std::min(waiting, carried);
}

void LineRate::took(std::size_t count) {
  // The line advances by whole byte times, not to the present moment, so a reader that comes late
  // catches up and the rate holds on average.
  if (limited()) free_at_ += static_cast<long>(count) * byte_time();
}

Clock::duration LineRate::byte_time() const {
  // Only for a limited line: a rate of 0 would divide by zero.
  return std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / bytes_per_second_;
}

namespace {

int open_master(const winsize& size, int& slave_fd) {
  int master_fd = -1;
  if (openpty(&master_fd, &slave_fd, nullptr, nullptr, &size) != 0) fail("openpty");
  // Close-on-exec keeps the master out of started programs, which could otherwise hold the
  // terminal open. Non-blocking mode lets reads and writes return at once, as the loops below
  // expect.
  fcntl(master_fd, F_SETFD, FD_CLOEXEC);
  fcntl(master_fd, F_SETFL, fcntl(master_fd, F_GETFL) | O_NONBLOCK);
  return master_fd;
}

}  // namespace

PtyProgram::PtyProgram(const ProgramOptions& options)
    : terminal_(options.rows, options.columns), line_(options.bytes_per_second) {
  winsize size{};
  size.ws_row =
      static_cast<unsigned short>(options.window_rows > 0 ? options.window_rows : options.rows);
  size.ws_col = static_cast<unsigned short>(options.window_columns > 0 ? options.window_columns
                                                                       : options.columns);
  int slave_fd = -1;
  master_fd_ = open_master(size, slave_fd);
  int terminal_fd = slave_fd;
  input_fd_ = master_fd_;
  if (options.output_elsewhere) {
    // From here terminal_fd and slave_fd are two devices: standard output keeps the measured one,
    // while input, errors and control go to the other.
    input_fd_ = open_master(size, terminal_fd);
  }

  // Built before the fork, so that the child only has to make system calls before its exec.
  std::vector<std::string> arguments = options.command;
  std::vector<std::string> variables = environment_of(options);
  const std::vector<char*> argv = pointers_to(arguments);
  const std::vector<char*> envp = pointers_to(variables);
  started_at_ = Clock::now();
  pid_ = fork();
  if (pid_ < 0) fail("fork");
  if (pid_ == 0) {
    // A new session has no controlling terminal, which TIOCSCTTY needs before it can make this one
    // the child's.
    setsid();
    ioctl(terminal_fd, TIOCSCTTY, 0);
    dup2(terminal_fd, STDIN_FILENO);
    dup2(slave_fd, STDOUT_FILENO);
    dup2(terminal_fd, STDERR_FILENO);
    if (slave_fd > STDERR_FILENO) close(slave_fd);
    if (terminal_fd > STDERR_FILENO && terminal_fd != slave_fd) close(terminal_fd);
    // Blocked and ignored signals would survive execve, so both are reset; a program that
    // inherited a blocked SIGWINCH would not notice a resize.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int number = 1; number < NSIG; ++number) signal(number, SIG_DFL);
    execve(argv[0], argv.data(), envp.data());
    // Reached only when execve failed. _exit leaves out the parent's exit handlers and stream
    // buffers, which the fork copied; the failure shows as exit status 127.
    _exit(127);
  }
  // The masters alone stay here: when the program ends, reads on them end too.
  close(slave_fd);
  if (terminal_fd != slave_fd) close(terminal_fd);
}

PtyProgram::~PtyProgram() {
  // Once running() has reaped the child its pid may belong to another process, so it is not killed
  // then. The waitpid leaves no zombie behind.
  if (!ended_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_fd_ >= 0) close(master_fd_);
  if (input_fd_ != master_fd_) close(input_fd_);
}

// Writes may be partial, so it loops until all bytes are taken. Replies that read_waiting sends
// meanwhile can land between two parts of them.
void PtyProgram::send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = write(input_fd_, bytes.data(), bytes.size());
    if (count > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(count));
      continue;
    }
    if (count < 0 && errno != EAGAIN && errno != EINTR) fail("write to the terminal");
    // The program may not take keys while its own output waits to be read.
    read_waiting();
    pollfd writable{.fd = input_fd_, .events = POLLOUT, .revents = 0};
    poll(&writable, 1, kPollSliceMs);
  }
}

bool PtyProgram::read_waiting() {
  if (input_fd_ != master_fd_) {
    // The controlling terminal's output is not measured, only kept from filling up.
    std::array<char, 16384> discard{};
    while (read(input_fd_, discard.data(), discard.size()) > 0) {
    }
  }
  const bool any =
      line_.limited() ? read_at_line_rate() : e2e::read_pty_output(master_fd_, output_, terminal_);
  // The limited path has already stamped its byte; here one time stands for everything read at
  // once.
  if (any && !line_.limited()) last_output_at_ = Clock::now();
  // Answers go back with each read, since a program that waits for one may write nothing more
  // until it comes.
  const std::string replies = terminal_.take_replies();
  if (!replies.empty()) send(replies);
  return any;
}

bool PtyProgram::output_pending() const {
  int waiting = 0;
  return ioctl(master_fd_, FIONREAD, &waiting) == 0 && waiting > 0;
}

bool PtyProgram::read_at_line_rate() {
  int waiting = 0;
  if (ioctl(master_fd_, FIONREAD, &waiting) != 0) waiting = 0;
  // One byte at a time, so that whoever waits sees the screen after each.
  const std::size_t allowed = std::min<std::size_t>(
      1, line_.allowance(static_cast<std::size_t>(std::max(waiting, 0)), Clock::now()));
  if (allowed == 0) return false;
  std::string bytes(allowed, '\0');
  const ssize_t count = read(master_fd_, bytes.data(), bytes.size());
  if (count <= 0) return false;
  bytes.resize(static_cast<std::size_t>(count));
  line_.took(bytes.size());
  last_output_at_ = Clock::now();
  output_ += bytes;
  terminal_.feed(bytes);
  return true;
}

void PtyProgram::wait_for_output() {
  // Unread bytes would make poll return at once and the loop spin, so it sleeps until the line's
  // next byte is due.
  if (line_.limited() && output_pending()) {
    std::this_thread::sleep_until(line_.next_byte_at());
    return;
  }
  pollfd readable{.fd = master_fd_, .events = POLLIN, .revents = 0};
  poll(&readable, 1, kPollSliceMs);
}

bool PtyProgram::running() {
  if (ended_) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    // What the program wrote last can still be in the terminal, so it is read before the end is
    // recorded. A program killed by a signal leaves exit_status_ empty.
    read_waiting();
    ended_ = true;
    if (WIFEXITED(status)) exit_status_ = WEXITSTATUS(status);
  }
  return !ended_;
}

std::optional<Clock::time_point> PtyProgram::wait_until(
    const std::function<bool(const PtyProgram&)>& done, std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    read_waiting();
    if (done(*this)) return Clock::now();
    // An ended program's output may still be on a slow line, so the wait goes on while any is
    // pending. running() may itself have read the last output, hence the second look at done.
    if ((!running() && !output_pending()) || Clock::now() > deadline)
      return done(*this) ? std::optional(Clock::now()) : std::nullopt;
    wait_for_output();
  }
}

std::optional<Clock::time_point> PtyProgram::wait_for_first_byte(
    std::chrono::milliseconds timeout) {
  return wait_until([](const PtyProgram& program) { return !program.output().empty(); }, timeout);
}

bool PtyProgram::blocked_reading() const {
  return e2e::blocked_reading(pid_);
}

bool PtyProgram::wait_idle(std::chrono::milliseconds timeout) {
  // Output written just before the program blocked must have been read too.
  return wait_until(
             [this](const PtyProgram&) {
               // The program could wake between the checks, so it must be blocked both before and
               // after the line is found empty. Anything read makes the test fail and brings
               // another round.
               return blocked_reading() && !read_waiting() && !output_pending() &&
                      blocked_reading();
             },
             timeout)
      .has_value();
}

void PtyProgram::resize(int rows, int columns) {
  // The size change comes first because it reads waiting output, which was drawn for the old size
  // and belongs on the old screen.
  resize_window(rows, columns);
  terminal_.resize(rows, columns);
}

void PtyProgram::resize_window(int rows, int columns) {
  read_waiting();
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (ioctl(master_fd_, TIOCSWINSZ, &size) != 0) fail("TIOCSWINSZ");
}

std::optional<long> PtyProgram::peak_resident_kib() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) {
      std::istringstream fields(line.substr(6));
      long kib = 0;
      if (fields >> kib) return kib;
    }
  }
  return std::nullopt;
}

std::optional<long> PtyProgram::rollup_kib(std::string_view field) const {
  std::ifstream rollup("/proc/" + std::to_string(pid_) + "/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line)) {
    // The colon has to follow directly, so that "Pss" does not match the line of "Pss_Anon".
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
      std::istringstream fields(line.substr(field.size() + 1));
      long kib = 0;
      if (fields >> kib) return kib;
    }
  }
  return std::nullopt;
}

std::optional<int> PtyProgram::wait_exit(std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  // The program's end is not enough: output still pending is read too, at the line's rate if it
  // has one.
  while (running() || output_pending()) {
    if (Clock::now() > deadline) return std::nullopt;
    wait_for_output();
    read_waiting();
  }
  return exit_status_;
}

}  // namespace bench
