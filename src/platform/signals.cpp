/*
 * Runs registered clean-up steps from inside signal handlers and turns a resize or a continue into
 * a redraw request for ordinary code. Fatal and stop signals follow the same path: the steps, the
 * suspend hook, then the same signal again with its default action. Handlers take no arguments of
 * their own, so the step table, the hooks and the wake-up pipe are shared through file-level
 * variables. wake() sets a flag and a pipe byte, and take_redraw_request() clears both.
 */
#include "platform/signals.hpp"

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
// Set by the first fatal signal and not cleared. If a step itself crashes with another signal, the
// handler skips the steps and goes straight to the default action.
std::atomic_flag emergency_done = ATOMIC_FLAG_INIT;

EmergencyStep suspend_hook = nullptr;
EmergencyStep resume_hook = nullptr;
void* suspend_context = nullptr;

int wake_pipe[2] = {-1, -1};
volatile sig_atomic_t redraw_requested = 0;

constexpr std::array kFatalSignals{SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGSEGV,
                                   SIGBUS,  SIGFPE, SIGILL,  SIGABRT};

void run_steps(bool stopping) {
  // Counts down: with three steps it runs 2, 1, 0, and with none the body is not entered.
  for (std::size_t i = step_count.load(); i-- > 0;) {
    const Step& step = steps[i];
    if (!stopping || step.kind == StepKind::on_fatal_signal_and_stop) step.run(step.context);
  }
}

void wake() {
  redraw_requested = 1;
  if (wake_pipe[1] >= 0) {
    const char byte = 1;
    // The result can be ignored: if the non-blocking pipe is full it is already readable, and the
    // flag is set.
    [[maybe_unused]] ssize_t ignored = write(wake_pipe[1], &byte, 1);
  }
}

void reraise_with_default(int sig) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  // A signal is blocked while its own handler runs. Without this the raise would stay pending
  // until the handler returned, and on_stop_signal would carry on before the stop.
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

void on_fatal_signal(int sig) {
  const int saved_errno = errno;
  if (!emergency_done.test_and_set()) {
    run_steps(false);
    if (suspend_hook != nullptr) suspend_hook(suspend_context);
  }
  reraise_with_default(sig);
  errno = saved_errno;
}

void on_stop_signal(int sig) {
  // A handler can interrupt code between a failed call and its look at errno, so errno must come
  // back unchanged.
  const int saved_errno = errno;
  run_steps(true);
  if (suspend_hook != nullptr) suspend_hook(suspend_context);
  reraise_with_default(sig);  // stops here until continued
  // Without job control the stop is discarded and no SIGCONT follows: take the terminal again.
  if (resume_hook != nullptr) resume_hook(suspend_context);
  wake();
  // reraise_with_default left the default action in place; without this the next stop would skip
  // the steps and hooks.
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(sig, &action, nullptr);
  errno = saved_errno;
}

void on_continue(int) {
  const int saved_errno = errno;
  if (resume_hook != nullptr) resume_hook(suspend_context);
  wake();
  errno = saved_errno;
}

void on_resize(int) {
  const int saved_errno = errno;
  wake();
  errno = saved_errno;
}

void install(int sig, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(sig, &action, nullptr);
}

}  // namespace

void install_signal_handlers() {
  // A second call keeps the existing pipe. If none can be made both ends stay -1, and requests
  // travel by the flag alone.
  if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    wake_pipe[0] = wake_pipe[1] = -1;
  }
  for (int sig : kFatalSignals) install(sig, on_fatal_signal, 0);
  install(SIGTSTP, on_stop_signal, SA_RESTART);
  install(SIGCONT, on_continue, SA_RESTART);
  install(SIGWINCH, on_resize, SA_RESTART);
  install(SIGPIPE, SIG_IGN, 0);
}

void add_emergency_step(EmergencyStep step, void* context, StepKind kind) {
  const std::size_t n = step_count.load();
  if (n >= kMaxSteps) return;
  steps[n] = Step{step, context, kind};
  // The count goes up only after the slot is filled, so a handler arriving in between does not run
  // a half-written step. Once 16 are held, further ones are ignored.
  step_count.store(n + 1);
}

void set_suspend_hooks(EmergencyStep suspend, EmergencyStep resume, void* context) {
  suspend_hook = suspend;
  resume_hook = resume;
  suspend_context = context;
}

int redraw_wakeup_fd() {
  return wake_pipe[0];
}

bool take_redraw_request() {
  if (wake_pipe[0] >= 0) {
    char buffer[64];
    // The read end is non-blocking, so this stops when the pipe is empty. Several requests since
    // the last call merge into one.
    while (read(wake_pipe[0], buffer, sizeof buffer) > 0) {
    }
  }
  const bool requested = redraw_requested != 0;
  redraw_requested = 0;
  return requested;
}

}  // namespace clacker::platform
