// Signals: the emergency restore on every signal that ends the process, stop and continue, and
// resize.
//
// Handlers only set flags, write to a wake-up pipe and run the registered steps, which must be
// async-signal-safe (termios calls, write, poll, ioctl, close). Nothing draws in a handler.
#pragma once

namespace clacker::platform {

using EmergencyStep = void (*)(void* context);

enum class StepKind {
  on_fatal_signal,           // printer close: only when the process dies
  on_fatal_signal_and_stop,  // speaker silence: also when the process is stopped from outside
};

// Installs the handlers for every signal whose default action ends the process (SIGTERM, SIGHUP,
// SIGINT, SIGQUIT, the crash signals, SIGUSR1, SIGALRM, SIGXCPU, the real-time signals ...), for
// SIGTSTP, SIGCONT and SIGWINCH, and ignores SIGPIPE: a printer that goes away reports EPIPE.
void install_signal_handlers();

// On a fatal signal every step runs once, the latest registered first, then the terminal is given
// back, and the signal is raised again with its default action. Registering is not thread-safe:
// do it from the main thread.
void add_emergency_step(EmergencyStep step, void* context,
                        StepKind kind = StepKind::on_fatal_signal);

// The terminal's owner: give_back runs on a fatal signal and when the process is stopped,
// take_again once it continues (a continue that follows a stop from outside, such as SIGSTOP,
// included). Both run inside a signal handler. A continue also requests a redraw.
void set_terminal_hooks(EmergencyStep give_back, EmergencyStep take_again, void* context);

// Becomes readable when the screen must be drawn again (a resize, or continuing after a stop).
int redraw_wakeup_fd();
// True once per request; drains the wake-up pipe then, and reads nothing when none is waiting.
bool take_redraw_request();

}  // namespace clacker::platform
