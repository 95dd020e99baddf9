// Signals: the emergency restore on a fatal signal, stop and continue, and resize.
//
// Handlers only set flags, write to a wake-up pipe and run the registered emergency steps, which
// must be async-signal-safe (termios calls, write, ioctl, close). Nothing draws in a handler.
#pragma once

namespace clacker::platform {

using EmergencyStep = void (*)(void* context);

enum class StepKind {
  on_fatal_signal,           // terminal restore, printer close: only when the process dies
  on_fatal_signal_and_stop,  // speaker silence: also when the process is stopped from outside
};

// Installs the handlers for SIGTERM, SIGHUP, SIGQUIT, SIGINT, the crash signals (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT), SIGTSTP, SIGCONT and SIGWINCH, and ignores SIGPIPE.
void install_signal_handlers();

// On a fatal signal every step runs once, the latest registered first, before the signal is
// raised again with its default action. Registering is not thread-safe: do it from the main thread.
void add_emergency_step(EmergencyStep step, void* context,
                        StepKind kind = StepKind::on_fatal_signal);

// Stop and continue from outside: suspend gives the terminal back, resume takes it again. Both run
// inside the signal handler and must be async-signal-safe. A resume also requests a redraw.
void set_suspend_hooks(EmergencyStep suspend, EmergencyStep resume, void* context);

// Becomes readable when the screen must be drawn again (a resize, or continuing after a stop).
int redraw_wakeup_fd();
// True once per request; drains the wake-up pipe.
bool take_redraw_request();

}  // namespace clacker::platform
