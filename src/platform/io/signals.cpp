#include "platform/io/signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>

namespace clacker::platform {

namespace {

struct Step {
  EmergencyStep run = nullptr;
  void* context = nullptr;
  StepKind kind = StepKind::on_fatal_signal;
};

constexpr std::size_t kMaxSteps = 16;
std::array<Step, kMaxSteps> steps{};
std::atomic<std::size_t> step_count{0};
std::atomic_flag emergency_done = ATOMIC_FLAG_INIT;

EmergencyStep give_back_hook = nullptr;
EmergencyStep take_again_hook = nullptr;
void* terminal_context = nullptr;
// Set by the continue handler, so that a stop handler woken by it does not take the terminal a
// second time.
volatile sig_atomic_t continued = 0;

// What each handler blocks, made once: no ending may cut into another one's restore, nor a stop
// or a continue into it. Only a stop's own continue runs inside it, so that the terminal is
// taken again once.
sigset_t blocked_in_handlers;
sigset_t blocked_in_stop_handler;

int wake_pipe[2] = {-1, -1};
volatile sig_atomic_t redraw_requested = 0;

// Every signal whose default action ends the process, but SIGPIPE (ignored) and SIGKILL.
constexpr std::array kFatalSignals{
    SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
    SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT,
    SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,
};

template <typename Action>
void for_each_fatal_signal(Action action) {
  for (int sig : kFatalSignals) action(sig);
  // Those below SIGRTMIN belong to the C library's threads.
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) action(sig);
}

void run_steps(bool stopping) {
  // The latest registered first.
  for (std::size_t index = step_count.load(); index-- > 0;) {
    const Step& step = steps[index];
    if (!stopping || step.kind == StepKind::on_fatal_signal_and_stop) step.run(step.context);
  }
}

void give_back_terminal() {
  if (give_back_hook != nullptr) give_back_hook(terminal_context);
}

void take_terminal_again() {
  if (take_again_hook != nullptr) take_again_hook(terminal_context);
}

// The byte before the flag: a reader that finds the flag clear leaves the pipe alone, so a byte
// never stays behind a request already taken.
void wake() {
  if (wake_pipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = write(wake_pipe[1], &byte, 1);
  }
  redraw_requested = 1;
}

void reraise_with_default(int sig) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

void on_fatal_signal(int sig) {
  const int saved_errno = errno;
  if (!emergency_done.test_and_set()) {
    run_steps(false);
    give_back_terminal();
  }
  reraise_with_default(sig);
  errno = saved_errno;
}

void install(int sig, void (*handler)(int), int flags, const sigset_t& blocked);

void on_stop_signal(int sig) {
  const int saved_errno = errno;
  run_steps(true);
  give_back_terminal();
  continued = 0;
  reraise_with_default(sig);  // stops here until continued
  // Without job control the stop is discarded and no SIGCONT follows: take the terminal again.
  if (continued == 0) {
    take_terminal_again();
    wake();
  }
  install(sig, on_stop_signal, SA_RESTART, blocked_in_stop_handler);
  errno = saved_errno;
}

void on_continue(int) {
  const int saved_errno = errno;
  continued = 1;
  take_terminal_again();
  wake();
  errno = saved_errno;
}

void on_resize(int) {
  const int saved_errno = errno;
  wake();
  errno = saved_errno;
}

void install(int sig, void (*handler)(int), int flags, const sigset_t& blocked) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = blocked;
  action.sa_flags = flags;
  sigaction(sig, &action, nullptr);
}

}  // namespace

void install_signal_handlers() {
  if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    wake_pipe[0] = wake_pipe[1] = -1;
  }
  sigemptyset(&blocked_in_stop_handler);
  for_each_fatal_signal([](int fatal) { sigaddset(&blocked_in_stop_handler, fatal); });
  sigaddset(&blocked_in_stop_handler, SIGTSTP);
  blocked_in_handlers = blocked_in_stop_handler;
  sigaddset(&blocked_in_handlers, SIGCONT);
  for_each_fatal_signal([](int sig) { install(sig, on_fatal_signal, 0, blocked_in_handlers); });
  install(SIGTSTP, on_stop_signal, SA_RESTART, blocked_in_stop_handler);
  install(SIGCONT, on_continue, SA_RESTART, blocked_in_handlers);
  install(SIGWINCH, on_resize, SA_RESTART, blocked_in_handlers);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

void add_emergency_step(EmergencyStep step, void* context, StepKind kind) {
  const std::size_t count = step_count.load();
  if (count >= kMaxSteps) return;
  steps[count] = Step{step, context, kind};
  step_count.store(count + 1);
}

void set_terminal_hooks(EmergencyStep give_back, EmergencyStep take_again, void* context) {
  give_back_hook = give_back;
  take_again_hook = take_again;
  terminal_context = context;
}

int redraw_wakeup_fd() {
  return wake_pipe[0];
}

bool take_redraw_request() {
  // Asked before every frame: without a request it costs no system call.
  if (redraw_requested == 0) return false;
  redraw_requested = 0;
  if (wake_pipe[0] >= 0) {
    char buffer[64];
    while (read(wake_pipe[0], buffer, sizeof buffer) > 0) {
    }
  }
  return true;
}

}  // namespace clacker::platform
